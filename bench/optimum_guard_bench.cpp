// `tolvane optimum` under time limits drawn from 1 ms to 1 s (log-uniform, a fixed seed), as
// whole processes one after another: how each ended (its status, or the signal that ended
// it), and how long its search took against its limit. The limit is honoured when the
// search's time (`optimum.time_s`, measured by the parent from the fork of the solver's child
// to its end) is within the limit plus the larger of 1 % of it and 50 ms.
//
//   tolvane-optimum-guard-bench [RUNS [SEED [INSTANCE [PROGRAM]]]]
//
// Defaults: 1000 runs, seed 20261226, the made-up mine (instances/mina-exemplo), the tolvane
// of this build (another build's, to compare).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

struct process_end {
  int status = -1;  // exit status, or -1 when a signal ended it
  int signal = 0;
  double seconds = 0.0;
  std::string output;
};

process_end run_process(const std::vector<std::string>& arguments) {
  int from_child[2];
  if (::pipe(from_child) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(from_child[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::close(from_child[0]);
    ::close(from_child[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(from_child[1]);
  process_end end;
  char buffer[1 << 14];
  for (;;) {
    const ssize_t got = ::read(from_child[0], buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    end.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  } else {
    end.status = WEXITSTATUS(status);
  }
  return end;
}

// A draw in [0, 1) from the seeded generator, the same on every standard library.
double unit_draw(std::uint64_t& state) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<double>(state >> 11) * 0x1p-53;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0.0;
  }
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
  std::uint64_t state = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20261226ULL;
  const std::string instance =
      argc > 3 ? argv[3] : std::string(TOLVANE_INSTANCES "/mina-exemplo/plan.toml");
  const std::string program = argc > 4 ? argv[4] : std::string(TOLVANE_EXE);

  std::map<std::string, int> endings;
  int crashes = 0;
  int not_honoured = 0;
  int unreadable = 0;
  double worst_over_s = -1e300;
  double worst_share = 0.0;  // of the tolerance
  double worst_limit = 0.0;
  std::vector<double> over;      // time_s - limit
  std::vector<double> overhead;  // the process's wall time - time_s
  for (int run = 0; run < runs; ++run) {
    const double limit = std::exp(std::log(0.001) + unit_draw(state) * std::log(1000.0));
    char limit_text[40];
    std::snprintf(limit_text, sizeof limit_text, "%.6g", limit);
    const double asked = std::strtod(limit_text, nullptr);
    const process_end end =
        run_process({program, "optimum", instance, "--time-limit", limit_text, "--json"});
    if (end.signal != 0) {
      ++crashes;
      endings["signal " + std::to_string(end.signal)]++;
      std::printf("run %d, limit %s: signal %d\n", run, limit_text, end.signal);
      continue;
    }
    double time_s = 0.0;
    try {
      const nlohmann::json object = nlohmann::json::parse(end.output);
      time_s = object.at("optimum").at("time_s").get<double>();
      endings["status " + std::to_string(end.status) + ", " +
              object.at("optimum").at("status").get<std::string>()]++;
    } catch (const std::exception&) {
      ++unreadable;
      endings["status " + std::to_string(end.status) + ", no JSON"]++;
      std::printf("run %d, limit %s: status %d, no JSON result\n", run, limit_text, end.status);
      continue;
    }
    const double tolerance = std::max(0.01 * asked, 0.05);
    const double past = time_s - asked;
    over.push_back(past);
    overhead.push_back(end.seconds - time_s);
    if (past > worst_over_s) {
      worst_over_s = past;
      worst_limit = asked;
    }
    worst_share = std::max(worst_share, past / tolerance);
    if (past > tolerance) {
      ++not_honoured;
      std::printf("run %d, limit %s: search %.4f s, past the limit by %.4f s\n", run, limit_text,
                  time_s, past);
    }
  }

  std::printf("runs %d of %s on %s\n", runs, program.c_str(), instance.c_str());
  std::printf("ended by a signal: %d; no JSON result: %d\n", crashes, unreadable);
  for (const auto& [ending, count] : endings) {
    std::printf("  %-24s %d\n", ending.c_str(), count);
  }
  std::printf("limit not honoured (search > limit + max(1 %%, 50 ms)): %d\n", not_honoured);
  std::printf("search time past the limit, s: median %.4f, p99 %.4f, max %.4f (limit %.4g s)\n",
              percentile(over, 0.5), percentile(over, 0.99), worst_over_s, worst_limit);
  std::printf("largest share of the tolerance used: %.2f\n", worst_share);
  std::printf("process time besides the search, s: median %.4f, p99 %.4f\n",
              percentile(overhead, 0.5), percentile(overhead, 0.99));
  return crashes == 0 && not_honoured == 0 && unreadable == 0 ? 0 : 1;
}
