// The command's output files against a hostile and a careless user: a full disk, a set that
// fails beside good old files, links planted at names the writer might use, a device or a
// FIFO in a file's place, two commands making one folder at once, signals in the middle of a
// write, standard output as a file, and every refusal that can come before the work with its
// true reason. One table: each row prepares a folder, runs the command (in a child where a
// signal, a file-size limit or another user is needed) and checks what is left: the old files
// untouched or the new set whole, and no name of the writer's anywhere.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/write_seam.hpp"
#include "support/case_name.hpp"
#include "support/child_process.hpp"
#include "support/command_run.hpp"
#include "support/temporary_folder.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using fixtures::PrintTo;

const std::string band_plan = TOLVANE_SOURCE_DIR "/instances/band/plan.toml";
const std::string old_text = "keep\n";

std::string text_of(const fs::path& file) {
  std::ostringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  return text.str();
}

// A folder for one row: the old files, the obstacles, and TMPDIR for the run (tmp/, which
// must be empty at the end: the model's private folder goes too).
struct scratch {
  testing::temporary_folder folder;
  std::vector<fs::path> planted;  // names the row planted itself (hidden ones among them)

  scratch() {
    // Another user must reach the folders inside (the rows run as nobody under root).
    fs::permissions(folder.path, fs::perms(0755));
    fs::create_directory(temporaries());
    fs::permissions(temporaries(), fs::perms(01777));
  }
  fs::path at(std::string_view relative) const { return folder.path / relative; }
  fs::path temporaries() const { return folder.path / "tmp"; }
  void write(std::string_view relative) const {
    fs::create_directories(at(relative).parent_path());
    std::ofstream(at(relative), std::ios::binary) << old_text;
  }
  void make(std::string_view relative) const { fs::create_directories(at(relative)); }
  void link(std::string_view relative, const fs::path& to) const {
    fs::create_symlink(to, at(relative));
  }
  void read_only(std::string_view relative) const {
    make(relative);
    fs::permissions(at(relative), fs::perms(0555));
  }
};

// The tables a clean run writes for the band instance and its best blend.
const std::string& clean_table(const std::string& name) {
  static const std::map<std::string, std::string> tables = [] {
    const testing::temporary_folder folder;
    const testing::command_output run = testing::run_tolvane(
        {"evaluate", band_plan, "--blend", "40,0,0,20,32,30", "--csv", folder.path.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    return std::map<std::string, std::string>{
        {"blend.csv", text_of(folder.path / "blend.csv")},
        {"quality.csv", text_of(folder.path / "quality.csv")},
        {"verdict.csv", text_of(folder.path / "verdict.csv")}};
  }();
  return tables.at(name);
}

// Where the command runs.
enum class run_in {
  process,          // the test's own process
  child,            // a forked child, which a hook may end by a signal
  file_size_limit,  // a child whose files cannot pass 2 kB (RLIMIT_FSIZE), SIGXFSZ ignored
  other_user,       // a child without root's power over permissions (nobody, under root)
};

constexpr rlim_t file_size_limit = 2048;  // the page (17 kB) and the model (4.5 kB) pass it

void enter(run_in where) {
  if (where == run_in::file_size_limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{file_size_limit, file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      std::_Exit(125);
    }
  }
  if (where == run_in::other_user && ::geteuid() == 0) {
    constexpr uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
      std::_Exit(125);
    }
  }
}

// What a name holds once the command has ended.
enum class left {
  old,      // the old text, untouched
  fresh,    // a new text: a page, a model, or exactly the tables of a clean run
  nothing,  // no such name
  folder,
  fifo,
  device,
  link,
};

using hook_maker = std::function<write_hook(scratch&)>;

struct output_case {
  const char* name;
  std::function<void(scratch&)> prepare = nullptr;
  // "{d}" stands for the row's folder, "{plan}" for the instance.
  std::vector<std::string> arguments;
  run_in where = run_in::process;
  // Refused before the instance is even read: "{plan}" names a file that does not exist, so
  // a refusal that came later would be the missing file's (status 66).
  bool before_work = false;
  hook_maker hook = nullptr;
  int status = 0;
  int signal = 0;                         // the signal that ends the run, if one does
  std::vector<std::string> message = {};  // parts of the one line on standard error
  std::vector<std::pair<std::string, left>> after = {};
  std::string output_begins = "";  // standard output, in the process
  std::string output_ends = "";
};

// Hooks.

// At the first temporary the writer is about to create, `act` with its name.
hook_maker at_first_temporary(std::function<void(scratch&, const fs::path&)> act) {
  return [act](scratch& row) {
    return [act, &row, done = false](write_point point, const fs::path& path) mutable {
      if (!done && point == write_point::creating &&
          path.filename().string().find(".tmp-") != std::string::npos) {
        done = true;
        act(row, path);
      }
    };
  };
}

// At `point` for a path named `name`, the first time.
hook_maker at_point(write_point point_wanted, std::string name,
                    std::function<void(scratch&, const fs::path&)> act) {
  return [=](scratch& row) {
    return [=, &row, done = false](write_point point, const fs::path& path) mutable {
      if (!done && point == point_wanted && path.filename() == name) {
        done = true;
        act(row, path);
      }
    };
  };
}

void plant_link_to_victim(scratch& row, const fs::path& path) {
  fs::create_symlink(row.at("victim"), path);
  row.planted.push_back(path);
}

std::function<void(scratch&, const fs::path&)> raise_signal(int signal) {
  return [signal](scratch&, const fs::path&) { ::raise(signal); };
}

// Preparations.

void old_set(scratch& row) {
  row.write("page.html");
  row.write("out/blend.csv");
  row.write("out/quality.csv");
  row.write("out/verdict.csv");
}

const std::vector<std::string> evaluate = {"evaluate", "{plan}", "--blend", "40,0,0,20,32,30"};

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

const std::vector<std::string> whole_set = {"--report", "{d}/page.html", "--csv", "{d}/out"};
const std::vector<std::pair<std::string, left>> old_set_left = {{"page.html", left::old},
                                                                {"out/blend.csv", left::old},
                                                                {"out/quality.csv", left::old},
                                                                {"out/verdict.csv", left::old}};
const std::vector<std::pair<std::string, left>> new_set_left = {{"page.html", left::fresh},
                                                                {"out/blend.csv", left::fresh},
                                                                {"out/quality.csv", left::fresh},
                                                                {"out/verdict.csv", left::fresh}};

const output_case output_cases[] = {
    // A full disk (a file-size limit): status 73 with the reason, the old file untouched.
    {.name = "model_on_a_full_disk_keeps_the_old_model",
     .prepare = [](scratch& row) { row.write("m.lp"); },
     .arguments = {"optimum", "{plan}", "--time-limit", "1", "--write-lp", "{d}/m.lp"},
     .where = run_in::file_size_limit,
     .status = 73,
     .message = {"m.lp: nao foi possivel gravar: arquivo grande demais"},
     .after = {{"m.lp", left::old}}},
    // CBC writes the certifying model itself, into the private folder, and checks nothing.
    {.name = "certifying_model_on_a_full_disk_keeps_the_old_model",
     .prepare = [](scratch& row) { row.write("m.lp"); },
     .arguments = {"optimum", "{plan}", "--time-limit", "1", "--write-certifying-lp", "{d}/m.lp"},
     .where = run_in::file_size_limit,
     .status = 73,
     .message = {"m.lp: nao foi possivel gravar: o arquivo do modelo ficou incompleto",
                 "arquivo grande demais"},
     .after = {{"m.lp", left::old}}},
    {.name = "page_on_a_full_disk_keeps_the_old_page",
     .prepare = [](scratch& row) { row.write("page.html"); },
     .arguments = with(evaluate, {"--report", "{d}/page.html"}),
     .where = run_in::file_size_limit,
     .status = 73,
     .message = {"page.html: nao foi possivel gravar: arquivo grande demais"},
     .after = {{"page.html", left::old}}},

    // A set that fails keeps every old file.
    {.name = "a_folder_in_a_tables_place_refuses_the_set_before_the_work",
     .prepare =
         [](scratch& row) {
           row.write("page.html");
           row.write("out/blend.csv");
           row.make("out/quality.csv");
         },
     .arguments = with(evaluate, whole_set),
     .before_work = true,
     .status = 73,
     .message = {"out/quality.csv: nao foi possivel gravar: o caminho e uma pasta"},
     .after = {{"page.html", left::old},
               {"out/blend.csv", left::old},
               {"out/quality.csv", left::folder}}},
    {.name = "a_rename_failing_in_the_commit_puts_the_old_set_back",
     .prepare =
         [](scratch& row) {
           row.write("page.html");
           row.write("out/blend.csv");
         },
     .arguments = with(evaluate, whole_set),
     .hook = at_point(write_point::renamed, "page.html",
                      [](scratch& row, const fs::path&) { row.make("out/quality.csv/inside"); }),
     .status = 73,
     .message = {"out/quality.csv: nao foi possivel gravar: ", "e uma pasta"},
     .after = {{"page.html", left::old},
               {"out/blend.csv", left::old},
               {"out/quality.csv", left::folder}}},

    {.name = "a_rename_failing_after_backups_by_copy_puts_the_old_set_back",
     .prepare =
         [](scratch& row) {
           // Old files of another owner, which the kernel's protected hard links keep the
           // run from linking: their backups are copies.
           row.make("shared/out");
           fs::permissions(row.at("shared"), fs::perms(0777));
           fs::permissions(row.at("shared/out"), fs::perms(0777));
           row.write("shared/page.html");
           row.write("shared/out/blend.csv");
         },
     .arguments = with(evaluate, {"--report", "{d}/shared/page.html", "--csv", "{d}/shared/out"}),
     .where = run_in::other_user,
     .hook =
         at_point(write_point::renamed, "page.html",
                  [](scratch& row, const fs::path&) { row.make("shared/out/quality.csv/inside"); }),
     .status = 73,
     .message = {"shared/out/quality.csv: nao foi possivel gravar: ", "e uma pasta"},
     .after = {{"shared/page.html", left::old},
               {"shared/out/blend.csv", left::old},
               {"shared/out/quality.csv", left::folder}}},

    // The new set stands; a backup the system will not remove (here a folder has taken its
    // name) is told on standard error, and the status is still that of the written set.
    {.name = "a_backup_that_cannot_be_removed_is_told_not_hidden",
     .prepare =
         [](scratch& row) {
           row.write("page.html");
           row.write("out/blend.csv");
         },
     .arguments = with(evaluate, whole_set),
     .hook = at_point(write_point::renamed, "page.html",
                      [](scratch& row, const fs::path&) {
                        for (const fs::directory_entry& entry :
                             fs::directory_iterator(row.folder.path)) {
                          if (entry.path().filename().string().starts_with(".page.html.old-")) {
                            fs::remove(entry.path());
                            row.make(entry.path().filename().string() + "/inside");
                            row.planted.push_back(entry.path());
                          }
                        }
                      }),
     .message = {"tolvane: aviso: ", "page.html: a versao anterior ficou em ", ".page.html.old-",
                 ": e uma pasta"},
     .after = new_set_left},

    // Links planted where the writer might write are never followed.
    {.name = "a_link_at_the_old_guessable_model_name_is_not_followed",
     .prepare =
         [](scratch& row) {
           row.write("victim");
           for (const char* tail : {"", ".lp"}) {
             const fs::path name = row.at(".tolvane-modelo-" + std::to_string(::getpid()) + tail);
             fs::create_symlink(row.at("victim"), name);
             row.planted.push_back(name);
           }
         },
     .arguments = {"optimum", "{plan}", "--write-certifying-lp", "{d}/m.lp"},
     .after = {{"victim", left::old}, {"m.lp", left::fresh}}},
    {.name = "a_link_planted_at_the_writers_temporary_name_is_not_followed",
     .prepare = [](scratch& row) { row.write("victim"); },
     .arguments = {"optimum", "{plan}", "--write-lp", "{d}/m.lp"},
     .hook = at_first_temporary(plant_link_to_victim),
     .after = {{"victim", left::old}, {"m.lp", left::fresh}}},

    // Only a regular file is replaced.
    {.name = "a_fifo_in_the_pages_place_is_refused_before_the_work",
     .prepare = [](scratch& row) { ASSERT_EQ(::mkfifo(row.at("page.html").c_str(), 0644), 0); },
     .arguments = with(evaluate, {"--report", "{d}/page.html"}),
     .before_work = true,
     .status = 73,
     .message = {"page.html: nao foi possivel gravar: o caminho e um FIFO"},
     .after = {{"page.html", left::fifo}}},
    {.name = "a_device_in_the_pages_place_is_refused_before_the_work",
     .prepare =
         [](scratch& row) {
           // The null device's numbers; only a privileged user can make the node.
           if (::mknod(row.at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
             GTEST_SKIP() << "no device nodes here";
           }
         },
     .arguments = with(evaluate, {"--report", "{d}/null"}),
     .before_work = true,
     .status = 73,
     .message = {"null: nao foi possivel gravar: o caminho e um dispositivo"},
     .after = {{"null", left::device}}},
    {.name = "a_link_in_the_pages_place_is_refused_before_the_work",
     .prepare =
         [](scratch& row) {
           row.write("victim");
           row.link("page.html", row.at("victim"));
         },
     .arguments = with(evaluate, {"--report", "{d}/page.html"}),
     .before_work = true,
     .status = 73,
     .message = {"page.html: nao foi possivel gravar: o caminho e um link simbolico"},
     .after = {{"victim", left::old}, {"page.html", left::link}}},

    // Two commands making one new folder at once: the other one made it first.
    {.name = "another_command_making_the_same_folder_at_once_is_no_failure",
     .arguments = with(evaluate, {"--csv", "{d}/new"}),
     .hook = at_point(write_point::making_folder, "new",
                      [](scratch& row, const fs::path&) { row.make("new"); }),
     .after = {{"new/blend.csv", left::fresh},
               {"new/quality.csv", left::fresh},
               {"new/verdict.csv", left::fresh}}},

    // A signal ends the run: the old set or the whole new one, and none of the writer's names.
    {.name = "sigint_while_staging_leaves_the_old_set",
     .prepare = old_set,
     .arguments = with(evaluate, whole_set),
     .where = run_in::child,
     .hook = at_point(write_point::staged, "blend.csv", raise_signal(SIGINT)),
     .signal = SIGINT,
     .after = old_set_left},
    {.name = "sigterm_in_the_commit_waits_for_the_whole_new_set",
     .prepare = old_set,
     .arguments = with(evaluate, whole_set),
     .where = run_in::child,
     .hook = at_point(write_point::renamed, "page.html", raise_signal(SIGTERM)),
     .signal = SIGTERM,
     .after = new_set_left},
    {.name = "sighup_at_the_first_temporary_takes_back_the_new_folder",
     .prepare = [](scratch& row) { row.write("page.html"); },
     .arguments = with(evaluate, {"--report", "{d}/page.html", "--csv", "{d}/new"}),
     .where = run_in::child,
     .hook = at_first_temporary(raise_signal(SIGHUP)),
     .signal = SIGHUP,
     .after = {{"page.html", left::old}, {"new", left::nothing}}},
    {.name = "sigterm_while_the_solver_writes_the_model_takes_back_its_folder",
     .prepare = [](scratch& row) { row.write("m.lp"); },
     .arguments = {"optimum", "{plan}", "--write-certifying-lp", "{d}/m.lp"},
     .where = run_in::child,
     .hook = at_point(write_point::staged, "modelo.lp", raise_signal(SIGTERM)),
     .signal = SIGTERM,
     .after = {{"m.lp", left::old}}},

    // What can be judged before the work is, with its true reason.
    {.name = "a_missing_folder_under_a_read_only_parent",
     .prepare = [](scratch& row) { row.read_only("ro"); },
     .arguments = with(evaluate, {"--csv", "{d}/ro/out"}),
     .where = run_in::other_user,
     .before_work = true,
     .status = 73,
     .message = {"ro/out: nao foi possivel criar a pasta em ", "ro: permissao negada"},
     .after = {{"ro/out", left::nothing}}},
    {.name = "a_folder_that_takes_no_new_file",
     .prepare = [](scratch& row) { row.read_only("ro"); },
     .arguments = with(evaluate, {"--csv", "{d}/ro"}),
     .where = run_in::other_user,
     .before_work = true,
     .status = 73,
     .message = {"ro: nao foi possivel gravar: permissao negada"}},
    {.name = "a_model_in_a_folder_that_takes_no_new_file",
     .prepare = [](scratch& row) { row.read_only("ro"); },
     .arguments = {"optimum", "{plan}", "--write-lp", "{d}/ro/m.lp"},
     .where = run_in::other_user,
     .before_work = true,
     .status = 73,
     .message = {"ro/m.lp: nao foi possivel gravar na pasta ", "ro: permissao negada"},
     .after = {{"ro/m.lp", left::nothing}}},
    {.name = "a_dangling_link_as_the_folder",
     .prepare = [](scratch& row) { row.link("out", "nowhere"); },
     .arguments = with(evaluate, {"--csv", "{d}/out"}),
     .before_work = true,
     .status = 73,
     .message = {"out: nao foi possivel gravar: o caminho e um link simbolico para um caminho "
                 "que nao existe"},
     .after = {{"out", left::link}, {"nowhere", left::nothing}}},
    {.name = "a_file_as_the_folder_of_the_page",
     .prepare = [](scratch& row) { row.write("file"); },
     .arguments = with(evaluate, {"--report", "{d}/file/page.html"}),
     .before_work = true,
     .status = 73,
     .message = {"file/page.html: nao foi possivel gravar na pasta ",
                 "file: o caminho nao e uma pasta"},
     .after = {{"file", left::old}}},
    {.name = "a_file_where_the_tables_folder_would_be_made",
     .prepare = [](scratch& row) { row.write("file"); },
     .arguments = with(evaluate, {"--csv", "{d}/file/out"}),
     .before_work = true,
     .status = 73,
     .message = {"file/out: nao foi possivel criar a pasta em ", "file: o caminho nao e uma pasta"},
     .after = {{"file", left::old}}},
    {.name = "a_model_under_a_missing_folder",
     .arguments = {"optimum", "{plan}", "--write-lp", "{d}/missing/m.lp"},
     .before_work = true,
     .status = 73,
     .message = {"missing/m.lp: nao foi possivel gravar na pasta ", "missing: a pasta nao existe"},
     .after = {{"missing", left::nothing}}},

    // Standard output as a file, and what cannot go there.
    {.name = "a_page_on_standard_output_in_place_of_the_text",
     .arguments = with(evaluate, {"--report", "-"}),
     .output_begins = "<!DOCTYPE html>",
     .output_ends = "</html>\n"},
    {.name = "a_model_on_standard_output_in_place_of_the_text",
     .arguments = {"optimum", "{plan}", "--write-lp", "-"},
     .output_begins = "\\Problem name: tolvane, the planner's model in real arithmetic\n",
     .output_ends = "\nEnd\n"},
    {.name = "the_certifying_model_on_standard_output_in_place_of_the_text",
     .arguments = {"optimum", "{plan}", "--write-certifying-lp", "-"},
     .output_begins = "\\Problem name: ",
     .output_ends = "\nEnd\n"},
    {.name = "tables_on_standard_output_are_refused",
     .arguments = with(evaluate, {"--csv", "-"}),
     .before_work = true,
     .status = 64,
     .message = {"--csv -: os dois arquivos de uma pasta nao vao para a saida padrao"}},
    {.name = "two_things_on_standard_output_are_refused",
     .arguments = with(evaluate, {"--json", "--report", "-"}),
     .before_work = true,
     .status = 64,
     .message = {"--json e --report -: a saida padrao leva uma coisa so"}},
    {.name = "one_file_named_twice_is_refused",
     .arguments = with(evaluate, {"--report", "{d}/out/blend.csv", "--csv", "{d}/out"}),
     .before_work = true,
     .status = 64,
     .message = {"--report e --csv: o mesmo arquivo duas vezes"},
     .after = {{"out", left::nothing}}},
    {.name = "a_file_where_the_tables_folder_goes_is_refused",
     .arguments = with(evaluate, {"--report", "{d}/out", "--csv", "{d}/out"}),
     .before_work = true,
     .status = 64,
     .message = {"--report e --csv: o mesmo caminho para um arquivo e para a pasta das tabelas"},
     .after = {{"out", left::nothing}}},
    {.name = "a_model_where_the_tables_folder_goes_is_refused",
     .arguments = {"optimum", "{plan}", "--write-lp", "{d}/out", "--csv", "{d}/out"},
     .before_work = true,
     .status = 64,
     .message = {"--write-lp e --csv: o mesmo caminho para um arquivo e para a pasta das tabelas"},
     .after = {{"out", left::nothing}}},
    {.name = "a_page_named_as_a_folder_is_refused",
     .prepare = [](scratch& row) { row.write("page.html"); },
     .arguments = with(evaluate, {"--report", "{d}/page.html/"}),
     .before_work = true,
     .status = 64,
     .message = {"page.html/: o nome termina em /"},
     .after = {{"page.html", left::old}}},
    {.name = "an_empty_page_name_is_refused",
     .arguments = with(evaluate, {"--report", ""}),
     .before_work = true,
     .status = 64,
     .message = {"--report: o nome do arquivo esta vazio"}},
    {.name = "an_empty_tables_folder_is_refused",
     .arguments = with(evaluate, {"--csv", ""}),
     .before_work = true,
     .status = 64,
     .message = {"--csv: o nome da pasta esta vazio"}},
};

std::vector<std::string> arguments_of(const output_case& row, const scratch& folder) {
  const std::string plan = row.before_work ? folder.at("no-such-plan.toml").string() : band_plan;
  std::vector<std::string> arguments;
  for (std::string argument : row.arguments) {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"{d}", folder.folder.path.string()},
          std::pair<std::string, std::string>{"{plan}", plan}}) {
      if (const std::size_t at = argument.find(mark); at != std::string::npos) {
        argument.replace(at, mark.size(), value);
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

struct run_end {
  int status;
  int signal;
  std::string out;
  std::string err;
};

run_end run_row(const output_case& row, scratch& folder) {
  const std::vector<std::string> arguments = arguments_of(row, folder);
  const write_hook hook = row.hook ? row.hook(folder) : write_hook{};
  if (row.where == run_in::process) {
    const write_hook previous = set_write_hook(hook);
    const testing::command_output run = testing::run_tolvane(arguments);
    set_write_hook(previous);
    return {run.status, 0, run.out, run.err};
  }
  const testing::child_end end = testing::run_in_child_to_end([&] {
    enter(row.where);
    set_write_hook(hook);
    const testing::command_output run = testing::run_tolvane(arguments);
    std::cout << run.err << std::flush;
    std::_Exit(run.status);
  });
  return {end.exit_status, end.signal, "", end.output};
}

void expect_left(const scratch& folder, const std::string& relative, left expected) {
  SCOPED_TRACE(relative);
  const fs::path path = folder.at(relative);
  struct stat status {};
  const bool there = ::lstat(path.c_str(), &status) == 0;
  switch (expected) {
    case left::old:
      ASSERT_TRUE(there && S_ISREG(status.st_mode));
      EXPECT_EQ(text_of(path), old_text);
      return;
    case left::fresh: {
      ASSERT_TRUE(there && S_ISREG(status.st_mode));
      const std::string text = text_of(path);
      EXPECT_NE(text, old_text);
      EXPECT_FALSE(text.empty());
      if (path.extension() == ".csv") {
        EXPECT_EQ(text, clean_table(path.filename().string()));
      }
      return;
    }
    case left::nothing:
      EXPECT_FALSE(there);
      return;
    case left::folder:
      EXPECT_TRUE(there && S_ISDIR(status.st_mode));
      return;
    case left::fifo:
      EXPECT_TRUE(there && S_ISFIFO(status.st_mode));
      return;
    case left::device:
      EXPECT_TRUE(there && S_ISCHR(status.st_mode));
      return;
    case left::link:
      EXPECT_TRUE(there && S_ISLNK(status.st_mode));
      return;
  }
}

// No temporary, backup or probe of the writer's, and no private folder in TMPDIR.
void expect_no_name_of_the_writer(const scratch& folder) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.folder.path)) {
    const bool planted = std::find(folder.planted.begin(), folder.planted.end(), entry.path()) !=
                         folder.planted.end();
    EXPECT_TRUE(planted || !entry.path().filename().string().starts_with(".")) << entry.path();
  }
  EXPECT_TRUE(fs::is_empty(folder.temporaries()));
}

class output_files : public ::testing::TestWithParam<output_case> {};

TEST_P(output_files, leave_the_old_files_or_the_whole_new_set) {
  const output_case& row = GetParam();
  scratch folder;
  if (row.prepare) {
    row.prepare(folder);
  }
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) {
    return;
  }
  const char* previous = std::getenv("TMPDIR");
  const std::string kept_tmpdir = previous != nullptr ? previous : "";
  ::setenv("TMPDIR", folder.temporaries().c_str(), 1);
  const run_end end = run_row(row, folder);
  if (previous != nullptr) {
    ::setenv("TMPDIR", kept_tmpdir.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }

  EXPECT_EQ(end.signal, row.signal);
  if (row.signal == 0) {
    EXPECT_EQ(end.status, row.status) << end.err;
  }
  if (row.message.empty()) {
    EXPECT_EQ(end.err, "");
  } else {
    EXPECT_TRUE(end.err.starts_with("tolvane: ")) << end.err;
    EXPECT_EQ(std::count(end.err.begin(), end.err.end(), '\n'), 1) << end.err;
    for (const std::string& part : row.message) {
      EXPECT_NE(end.err.find(part), std::string::npos) << part << "\n" << end.err;
    }
  }
  if (row.status != 0) {
    EXPECT_EQ(end.out, "");
  }
  EXPECT_TRUE(end.out.starts_with(row.output_begins)) << end.out.substr(0, 200);
  EXPECT_TRUE(end.out.ends_with(row.output_ends));
  for (const auto& [relative, expected] : row.after) {
    expect_left(folder, relative, expected);
  }
  expect_no_name_of_the_writer(folder);
}

INSTANTIATE_TEST_SUITE_P(faults, output_files, ::testing::ValuesIn(output_cases),
                         fixtures::case_name{});

}  // namespace
}  // namespace tolvane
