// Running out of memory, seen from outside: the dialogue "1 1 2 0" runs in a process of its
// own whose heap refuses one storage request, each in turn, from the first block of the
// instance to the search's report scratch. The process must print exactly what a whole run
// prints up to that request, then the helper's fixed message and nothing after it, and end
// with status 1.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view vector_message = "Falta memoria para alocar o vetor de ponteiros";
constexpr std::string_view table_message = "Falta memoria para alocar a matriz de ponteiros\n";
constexpr std::string_view row_message = "Falta memoria para alocar a matriz de ponteiros.\n";

constexpr const char* dialogue = "1 1 2 0";

struct run_result {
  std::string output;  // standard output and standard error, in one
  int status;
};

run_result run_driver(const char* edition, int refused_request) {
  const std::string command = std::string("printf '") + dialogue + "' | " +
                              TOLVANE_FAILING_STORAGE_DRIVER + " " + edition + " " +
                              std::to_string(refused_request) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  run_result result{{}, -1};
  if (pipe == nullptr) {
    return result;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.output.append(buffer, n);
  }
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// How far a whole run has got when the refused request is made.
enum class moment {
  start_up,       // before the first menu: nothing is printed yet
  search_start,   // the search's best blend, just after the initial temperature line
  search_report,  // the first edition's in-search report, after the progress lines
};

std::string printed_before(const std::string& whole_run, moment when) {
  const std::size_t temperature = whole_run.find("\nTemperatura Inicial = ");
  switch (when) {
    case moment::start_up:
      return {};
    case moment::search_start:
      return whole_run.substr(0, whole_run.find('\n', temperature + 1) + 1);
    case moment::search_report:
      return whole_run.substr(0, whole_run.find("Pilha 1\t", temperature));
  }
  return {};
}

struct refused_request {
  int number;  // counted from 1, in the order the dialogue asks
  const char* what;
  std::string_view message;
  moment when;
};

struct edition_case {
  const char* edition;
  std::vector<refused_request> requests;
};

TEST(out_of_memory, every_storage_request_of_a_dialogue_fails_with_its_message_and_status_1) {
  const edition_case cases[] = {
      {"band",
       {
           {1, "required quality", vector_message, moment::start_up},
           {2, "lower limits", vector_message, moment::start_up},
           {3, "upper limits", vector_message, moment::start_up},
           {4, "quality table of rows", table_message, moment::start_up},
           {5, "quality row 1", row_message, moment::start_up},
           {10, "quality row 6", row_message, moment::start_up},
           {11, "capacities", vector_message, moment::start_up},
           {12, "current solution", vector_message, moment::start_up},
           {13, "report scratch", vector_message, moment::start_up},
           {14, "search's best blend", vector_message, moment::search_start},
       }},
      {"target",
       {
           {1, "required quality", vector_message, moment::start_up},
           {2, "quality table of rows", table_message, moment::start_up},
           {3, "quality row 1", row_message, moment::start_up},
           {8, "quality row 6", row_message, moment::start_up},
           {9, "capacities", vector_message, moment::start_up},
           {10, "current solution", vector_message, moment::start_up},
           {11, "report scratch", vector_message, moment::start_up},
           {12, "search's best blend", vector_message, moment::search_start},
           {13, "in-search report scratch", vector_message, moment::search_report},
       }},
  };
  for (const edition_case& c : cases) {
    const run_result whole = run_driver(c.edition, 0);
    ASSERT_EQ(whole.status, 0) << c.edition << whole.output;
    // One request past the last of the table is never made: the table holds them all.
    const run_result past_last = run_driver(c.edition, c.requests.back().number + 1);
    EXPECT_EQ(past_last.status, 0) << c.edition << ": a storage request missing from the table";
    EXPECT_EQ(past_last.output, whole.output) << c.edition;

    for (const refused_request& request : c.requests) {
      const run_result refused = run_driver(c.edition, request.number);
      EXPECT_EQ(refused.status, 1) << c.edition << ", " << request.what;
      EXPECT_EQ(refused.output,
                printed_before(whole.output, request.when) + std::string(request.message))
          << c.edition << ", " << request.what;
    }
  }
}

}  // namespace
