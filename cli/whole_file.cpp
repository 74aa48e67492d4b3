#include "cli/whole_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <random>
#include <utility>

#include "cli/provisional_name.hpp"
#include "cli/write_seam.hpp"
#include "console/system_reason.hpp"

// How a set is replaced (write_whole), and why no step can leave a mix of old and new files
// or a name of the write behind:
//
// 1. Folders. A missing folder of the set is made; it is the set's until the end, removed
//    again if the set fails. A folder another program made meanwhile (EEXIST) is used.
// 2. Staging. Each file is written under a fresh hidden name beside its target, created
//    exclusively (O_EXCL: no existing name, a planted link among them, is ever opened),
//    flushed to the device and checked whole. No target has changed yet: a failure or a
//    signal here removes the temporaries and leaves the old set as it was.
// 3. Locking. The set's folders are locked (flock) in one order, so two commands replacing
//    the same set commit one after the other rather than into a mix of both.
// 4. Backups. Every old target but the last to be renamed gets a second name, a hard link
//    (or, where the file system has none, a copy), so the first renames can be undone. The
//    last needs none: when its rename fails it has not changed, and when it succeeds the set
//    is complete. Still no target has changed.
// 5. Commit. With SIGINT, SIGTERM and SIGHUP held, each temporary is renamed onto its target
//    (rename is atomic: a reader meets the old file or the new one, never a part). When one
//    fails, the targets already renamed get their backups back (or are removed, where there
//    was no old file), so the old set stands. A signal that comes meanwhile waits, and is
//    delivered once the renames are all done: it finds the new set whole.
// 6. Afterwards, the backups are removed and the folders synced. A signal now removes the
//    backups left; the new set stands either way.
//
// Every name a write makes is a provisional_name from the moment it is made (the signals held
// between the call that makes it and the registration) until it is handed over; a signal
// that ends the program removes them first (provisional_name.hpp).

namespace tolvane {

namespace {

namespace fs = std::filesystem;

// --- The test hook -----------------------------------------------------------------------

write_hook& installed_hook() {
  static write_hook hook;
  return hook;
}

void at(write_point point, const fs::path& path) {
  if (installed_hook()) {
    installed_hook()(point, path);
  }
}

// --- Messages ----------------------------------------------------------------------------

std::string reason(int error) {
  return system_reason(error, refused_access::writing_file);
}

[[noreturn]] void refuse(const fs::path& file, const std::string& why, int error = 0) {
  throw output_file_error(file, error, file.string() + ": nao foi possivel gravar: " + why);
}

[[noreturn]] void fail(const fs::path& file, int error) {
  refuse(file, reason(error), error);
}

// The folder a file goes in, and a folder's own name without a trailing separator.
fs::path plain(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
    normal = normal.parent_path();
  }
  return normal.empty() ? fs::path(".") : normal;
}

fs::path folder_of(const fs::path& path) {
  const fs::path parent = plain(path).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

bool is_link(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Why an existing name that lstat described cannot be replaced by a file, or nothing: only a
// regular file is. Nothing is ever written through a link, nor onto a device or a FIFO.
std::optional<std::string> kind_refusal(const fs::path& path, const struct stat& status) {
  if (S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  if (S_ISDIR(status.st_mode)) {
    return "o caminho e uma pasta";
  }
  if (S_ISLNK(status.st_mode)) {
    struct stat followed {};
    if (::stat(path.c_str(), &followed) != 0) {
      return "o caminho e um link simbolico para um caminho que nao existe";
    }
    return "o caminho e um link simbolico (de o caminho do proprio arquivo)";
  }
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    return "o caminho e um dispositivo, nao um arquivo comum";
  }
  if (S_ISFIFO(status.st_mode)) {
    return "o caminho e um FIFO (pipe com nome), nao um arquivo comum";
  }
  if (S_ISSOCK(status.st_mode)) {
    return "o caminho e um socket, nao um arquivo comum";
  }
  return "o caminho nao e um arquivo comum";
}

// Why `path`, which stat could not take as a folder, is none: a dangling link, or errno.
std::string not_a_folder(const fs::path& path, int error) {
  if (error == ENOENT && is_link(path)) {
    return "o caminho e um link simbolico para um caminho que nao existe";
  }
  return reason(error);
}

// --- Making names ------------------------------------------------------------------------

// A fresh hidden name beside `beside` (in its folder, after its name), with a random part, so
// that nobody can keep a write from a free name by planting names ahead of it.
fs::path fresh_name(const fs::path& beside, std::string_view word) {
  static std::mt19937_64 draws = [] {
    std::random_device device;
    std::seed_seq seeds{device(), device(), device(), device()};
    return std::mt19937_64(seeds);
  }();
  char tail[48];
  std::snprintf(tail, sizeof tail, "-%ld-%016llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(draws()));
  // Built by appends: GCC 12 warns falsely (-Wrestrict) on a literal + string chain here.
  std::string name = ".";
  name += plain(beside).filename().string().substr(0, 160);  // room left under NAME_MAX
  name += '.';
  name += word;
  name += tail;
  return folder_of(beside) / name;
}

constexpr int fresh_name_attempts = 16;

// Creates a fresh name beside `beside` and opens it for writing; -1 with errno when the
// system refuses. The name is new (O_EXCL; O_NOFOLLOW says so for a link as well), and
// registered exactly when it is ours: the signals are held between the open and the
// registration.
int open_fresh(const fs::path& beside, std::string_view word,
               std::optional<provisional_name>& made) {
  for (int attempt = 0; attempt < fresh_name_attempts; ++attempt) {
    const fs::path name = fresh_name(beside, word);
    at(write_point::creating, name);
    int error = 0;
    {
      const signals_held held;
      const int descriptor =
          ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (descriptor >= 0) {
        made.emplace(name, name_kind::file);
        return descriptor;
      }
      error = errno;
    }
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

[[noreturn]] void fail_to_create(const fs::path& file, int error) {
  if (error == EEXIST) {
    refuse(file, "nenhum nome temporario livre na pasta", error);
  }
  fail(file, error);
}

void write_all(int descriptor, const std::string& text, const fs::path& file) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t put = ::write(descriptor, text.data() + written, text.size() - written);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(file, errno);
    }
    written += static_cast<std::size_t>(put);
  }
}

// Writes `text` whole under a fresh name beside `target`, flushed to the device and checked
// to hold every byte: the staged file, registered in `temporary`.
void stage(const fs::path& target, const std::string& text, std::string_view word,
           std::optional<provisional_name>& temporary) {
  const int descriptor = open_fresh(target, word, temporary);
  if (descriptor < 0) {
    fail_to_create(target, errno);
  }
  try {
    write_all(descriptor, text, target);
    if (::fsync(descriptor) != 0) {
      fail(target, errno);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
      fail(target, errno);
    }
    if (static_cast<std::size_t>(status.st_size) != text.size()) {
      refuse(target, "o arquivo temporario ficou com " + std::to_string(status.st_size) + " de " +
                         std::to_string(text.size()) + " bytes");
    }
  } catch (...) {
    ::close(descriptor);
    throw;
  }
  if (::close(descriptor) != 0) {
    fail(target, errno);
  }
}

// Reads `file` whole into `text`: 0, or errno.
int read_whole(const fs::path& file, std::string& text) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    return errno;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      const int error = errno;
      ::close(descriptor);
      return error;
    }
    if (got == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return 0;
}

// A folder of the set: made when missing (registered in `made`), used when it is there or
// another program made it meanwhile.
void make_folder(const fs::path& folder, std::optional<provisional_name>& made) {
  at(write_point::making_folder, folder);
  int error = 0;
  {
    const signals_held held;
    if (::mkdir(folder.c_str(), 0777) == 0) {
      made.emplace(folder, name_kind::folder);
      return;
    }
    error = errno;
  }
  struct stat status {};
  if (error == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return;
  }
  if (error == EEXIST) {
    error = ::stat(folder.c_str(), &status) == 0 ? ENOTDIR : errno;
    refuse(folder, not_a_folder(folder, error), error);
  }
  throw output_file_error(folder, error,
                          folder.string() + ": nao foi possivel criar a pasta: " + reason(error));
}

// Judged before the work, judged again before the commit: something else may have come in a
// target's place meanwhile. True when there is an old file.
bool still_replaceable(const fs::path& target) {
  struct stat status {};
  if (::lstat(target.c_str(), &status) != 0) {
    if (errno == ENOENT) {
      return false;
    }
    fail(target, errno);
  }
  if (const std::optional<std::string> refusal = kind_refusal(target, status)) {
    refuse(target, *refusal);
  }
  return true;
}

// Keeps the old file at `target` under a second name until the set is in place.
void keep_old(const fs::path& target, std::optional<provisional_name>& backup) {
  for (int attempt = 0; attempt < fresh_name_attempts; ++attempt) {
    const fs::path name = fresh_name(target, "old");
    at(write_point::creating, name);
    int error = 0;
    {
      const signals_held held;
      if (::link(target.c_str(), name.c_str()) == 0) {
        backup.emplace(name, name_kind::file);
        return;
      }
      error = errno;
    }
    if (error == EEXIST) {
      continue;
    }
    if (error == EPERM || error == EOPNOTSUPP || error == EMLINK) {
      // No hard link here (a file system without them, or a file of another owner under
      // the kernel's protected hard links): a copy of the text serves as well.
      std::string old_text;
      error = read_whole(target, old_text);
      if (error == 0) {
        stage(target, old_text, "old", backup);
        return;
      }
    }
    throw output_file_error(
        target, error,
        target.string() + ": nao foi possivel guardar a versao anterior: " + reason(error));
  }
  fail_to_create(target, EEXIST);
}

struct staged_file {
  explicit staged_file(const file_text& target_file) : file(&target_file) {}
  const file_text* file;
  std::optional<provisional_name> temporary;  // the new text, until renamed onto the target
  std::optional<provisional_name> backup;     // the old file's second name, if it had one
};

// Undoes the first `renamed` renames, last first: each target gets its backup back, or is
// removed where there was no old file. Returns what could not be undone, for the message.
std::string put_back(std::deque<staged_file>& staged, std::size_t renamed) {
  std::string left;
  for (std::size_t i = renamed; i-- > 0;) {
    staged_file& file = staged[i];
    if (!file.backup) {
      ::unlink(file.file->path.c_str());
    } else if (::rename(file.backup->path().c_str(), file.file->path.c_str()) == 0) {
      file.backup->keep();
    } else {
      // The only copy of the old file: kept where it is, and named.
      left += "; a versao anterior de " + file.file->path.string() + " ficou em " +
              file.backup->path().string();
      file.backup->keep();
    }
  }
  return left;
}

// Step 5, with the ending signals held throughout.
void commit(std::deque<staged_file>& staged) {
  const signals_held held;
  for (std::size_t i = 0; i < staged.size(); ++i) {
    staged_file& file = staged[i];
    if (::rename(file.temporary->path().c_str(), file.file->path.c_str()) != 0) {
      const int error = errno;
      const std::string left = put_back(staged, i);
      refuse(file.file->path, reason(error) + left, error);
    }
    file.temporary->keep();  // it is the target now
    at(write_point::renamed, file.file->path);
  }
}

// The folders of the set, open and locked in the order of their device and inode numbers
// (advisory and best effort: on a file system without locks the set is written unlocked).
class folders_locked {
 public:
  explicit folders_locked(const std::vector<fs::path>& folders) {
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> opened;
    for (const fs::path& folder : folders) {
      const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat status {};
      if (descriptor < 0) {
        continue;
      }
      if (::fstat(descriptor, &status) != 0) {
        ::close(descriptor);
        continue;
      }
      opened.push_back({{status.st_dev, status.st_ino}, descriptor});
    }
    std::sort(opened.begin(), opened.end());
    for (std::size_t i = 0; i < opened.size(); ++i) {
      if (i > 0 && opened[i].first == opened[i - 1].first) {
        ::close(opened[i].second);
        continue;
      }
      while (::flock(opened[i].second, LOCK_EX) != 0 && errno == EINTR) {
      }
      descriptors_.push_back(opened[i].second);
    }
  }
  ~folders_locked() {
    for (const int descriptor : descriptors_) {
      ::close(descriptor);  // the lock goes with it
    }
  }
  folders_locked(const folders_locked&) = delete;
  folders_locked& operator=(const folders_locked&) = delete;

  // The renames made durable (best effort: the files are in place whatever it says).
  void sync() const {
    for (const int descriptor : descriptors_) {
      ::fsync(descriptor);
    }
  }

 private:
  std::vector<int> descriptors_;
};

// Whether `folder` takes a new file: 0, or errno. A file is made there exclusively and removed
// at once, the real test (access() misses read-only mounts, quotas of inodes, ACLs and so on).
int probe_folder(const fs::path& folder) {
  std::optional<provisional_name> probe;
  const int descriptor = open_fresh(folder / "tolvane", "probe", probe);
  if (descriptor < 0) {
    return errno;
  }
  ::close(descriptor);
  return 0;
}

// A folder of the set, judged before the work: true when it is there (and takes new files),
// false when it is missing and can be made.
bool check_set_folder(const fs::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) {
      refuse(folder, "o caminho nao e uma pasta", ENOTDIR);
    }
    if (const int error = probe_folder(folder); error != 0) {
      fail(folder, error);
    }
    return true;
  }
  const int error = errno;
  if (error != ENOENT && error != ENOTDIR) {
    fail(folder, error);
  }
  if (error == ENOENT && is_link(folder)) {
    refuse(folder, not_a_folder(folder, error), error);
  }
  // Missing: its parent must be a folder that takes a new entry.
  const fs::path parent = folder_of(folder);
  const std::string cannot =
      folder.string() + ": nao foi possivel criar a pasta em " + parent.string() + ": ";
  int parent_error = 0;
  if (::stat(parent.c_str(), &status) != 0) {
    parent_error = errno;
    throw output_file_error(folder, parent_error, cannot + not_a_folder(parent, parent_error));
  }
  if (!S_ISDIR(status.st_mode)) {
    throw output_file_error(folder, ENOTDIR, cannot + reason(ENOTDIR));
  }
  if (parent_error = probe_folder(parent); parent_error != 0) {
    throw output_file_error(folder, parent_error, cannot + reason(parent_error));
  }
  return false;
}

// A target, judged before the work: absent or a regular file, in a folder that takes new
// files (unless the set makes that folder).
void check_target(const fs::path& file, const std::vector<fs::path>& made_by_set,
                  std::vector<fs::path>& judged_folders) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) == 0) {
    if (const std::optional<std::string> refusal = kind_refusal(file, status)) {
      refuse(file, *refusal);
    }
  } else if (errno != ENOENT && errno != ENOTDIR) {
    fail(file, errno);
  }
  const fs::path folder = folder_of(file);
  if (std::find(made_by_set.begin(), made_by_set.end(), folder) != made_by_set.end() ||
      std::find(judged_folders.begin(), judged_folders.end(), folder) != judged_folders.end()) {
    return;
  }
  const std::string cannot =
      file.string() + ": nao foi possivel gravar na pasta " + folder.string() + ": ";
  if (::stat(folder.c_str(), &status) != 0) {
    const int error = errno;
    throw output_file_error(file, error, cannot + not_a_folder(folder, error));
  }
  if (!S_ISDIR(status.st_mode)) {
    throw output_file_error(file, ENOTDIR, cannot + reason(ENOTDIR));
  }
  if (const int error = probe_folder(folder); error != 0) {
    throw output_file_error(file, error, cannot + reason(error));
  }
  judged_folders.push_back(folder);
}

}  // namespace

output_file_error::output_file_error(std::filesystem::path failed_file, int error,
                                     const std::string& message)
    : std::runtime_error(message), file(std::move(failed_file)), error_number(error) {}

write_hook set_write_hook(write_hook hook) {
  return std::exchange(installed_hook(), std::move(hook));
}

void check_outputs(const output_set& planned) {
  const write_scope scope;
  std::vector<fs::path> made_by_set;
  std::vector<fs::path> judged_folders;
  for (const fs::path& folder : planned.folders) {
    (check_set_folder(folder) ? judged_folders : made_by_set).push_back(plain(folder));
  }
  for (const file_text& file : planned.files) {
    check_target(file.path, made_by_set, judged_folders);
  }
}

std::vector<std::string> write_whole(const output_set& set) {
  const write_scope scope;

  // 1. The folders.
  std::deque<std::optional<provisional_name>> made_folders;
  for (const fs::path& folder : set.folders) {
    make_folder(folder, made_folders.emplace_back());
  }

  // 2. Staging: the targets untouched; on a failure the temporaries go with `staged`.
  std::deque<staged_file> staged;
  for (const file_text& file : set.files) {
    staged_file& next = staged.emplace_back(file);
    stage(file.path, file.text, "tmp", next.temporary);
    at(write_point::staged, file.path);
  }

  // 3. Locking.
  std::vector<fs::path> folders;
  for (const file_text& file : set.files) {
    folders.push_back(folder_of(file.path));
  }
  const folders_locked locked(folders);

  // 4. Backups of every old target but the last.
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (still_replaceable(staged[i].file->path) && i + 1 < staged.size()) {
      keep_old(staged[i].file->path, staged[i].backup);
    }
  }

  // 5. Commit: every rename or none.
  commit(staged);

  // 6. The new set stands: the backups go, the folders made are the set's. A backup the system
  // will not remove is told, not hidden: it is a second name of the old file.
  std::vector<std::string> left_behind;
  for (staged_file& file : staged) {
    if (file.backup) {
      const fs::path backup = file.backup->path();
      if (const int error = file.backup->remove_or_error(); error != 0) {
        left_behind.push_back(file.file->path.string() + ": a versao anterior ficou em " +
                              backup.string() + ": " +
                              system_reason(error, refused_access::writing_file));
      }
    }
  }
  for (std::optional<provisional_name>& folder : made_folders) {
    if (folder) {
      folder->keep();
    }
  }
  locked.sync();
  return left_behind;
}

std::vector<std::string> write_whole(const std::filesystem::path& path, const std::string& text) {
  return write_whole(output_set{{}, {file_text{path, text}}});
}

std::string text_written_to_name(std::string_view name,
                                 const std::function<void(const std::filesystem::path&)>& write) {
  const write_scope scope;
  const char* variable = std::getenv("TMPDIR");
  const fs::path system_folder = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  std::string pattern = (system_folder / "tolvane-XXXXXX").string();
  std::optional<provisional_name> folder;
  int error = 0;
  {
    const signals_held held;
    if (::mkdtemp(pattern.data()) != nullptr) {
      folder.emplace(pattern, name_kind::folder);
    } else {
      error = errno;
    }
  }
  if (!folder) {
    throw output_file_error(system_folder, error,
                            "a pasta temporaria " + system_folder.string() +
                                " nao serve: " + not_a_folder(system_folder, error));
  }
  // Registered before the library makes it; removed, then the folder, whatever happens.
  const provisional_name file(folder->path() / name, name_kind::file);
  write(file.path());
  at(write_point::staged, file.path());
  std::string text;
  if (error = read_whole(file.path(), text); error != 0) {
    throw output_file_error(file.path(), error,
                            "nao foi possivel ler " + file.path().string() + ": " +
                                system_reason(error, refused_access::reading_file));
  }
  return text;
}

}  // namespace tolvane
