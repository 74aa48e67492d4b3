// The solver's child process: its messages reach the parent in order, every way it can end
// (a result, a signal, an abort, an exit, an exception, the deadline) is told apart, and it
// writes nothing on the parent's standard output or error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/solver_process.hpp"
#include "support/under_asan.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;

struct run_record {
  solver_ending ending;
  std::vector<std::string> messages;
};

run_record run(const std::function<std::string(solver_channel&)>& solve,
               std::optional<solver_clock::time_point> deadline = std::nullopt) {
  run_record record;
  record.ending = run_solver_process(
      solve, [&record](std::string_view message) { record.messages.emplace_back(message); },
      deadline);
  return record;
}

TEST(solver_process, hands_back_every_message_in_order_then_the_result) {
  const run_record record = run([](solver_channel& channel) {
    // Larger than a pipe's buffer, so the parent must read while the child writes.
    channel.send(std::string(200000, 'a'));
    channel.send("b");
    channel.send("");
    return std::string("resultado");
  });
  EXPECT_EQ(record.ending.how, solver_ending::kind::finished);
  EXPECT_EQ(record.ending.result, "resultado");
  ASSERT_EQ(record.messages.size(), 3u);
  EXPECT_EQ(record.messages[0], std::string(200000, 'a'));
  EXPECT_EQ(record.messages[1], "b");
  EXPECT_EQ(record.messages[2], "");
}

TEST(solver_process, tells_each_way_the_child_can_end_without_a_result) {
  struct case_values {
    const char* name;
    std::function<void()> fault;
    solver_ending::kind how;
    int signal;
    int exit_status;
    std::string reason;
  };
  const std::vector<case_values> cases = {
#ifndef TOLVANE_UNDER_ASAN
      // AddressSanitizer takes SIGSEGV for its own report and exits instead.
      {"segv", [] { std::raise(SIGSEGV); }, solver_ending::kind::died, SIGSEGV, 0,
       "sinal 11 (SIGSEGV)"},
#endif
      {"abort", [] { std::abort(); }, solver_ending::kind::died, SIGABRT, 0, "sinal 6 (SIGABRT)"},
      {"exit", [] { ::_exit(3); }, solver_ending::kind::died, 0, 3,
       "saiu com o status 3 sem resultado"},
      {"throw", [] { throw std::runtime_error("o resolvedor recusou"); },
       solver_ending::kind::failed, 0, 0, "o resolvedor recusou"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, solver_ending::kind::failed, 0, 0,
       "falta memoria"},
  };
  for (const case_values& values : cases) {
    SCOPED_TRACE(values.name);
    const run_record record = run([&values](solver_channel& channel) {
      channel.send("antes");
      values.fault();
      return std::string("nunca");
    });
    EXPECT_EQ(record.ending.how, values.how);
    EXPECT_EQ(record.messages, std::vector<std::string>{"antes"});
    EXPECT_EQ(record.ending.result, "");
    if (values.how == solver_ending::kind::died) {
      EXPECT_EQ(record.ending.signal, values.signal);
      EXPECT_EQ(record.ending.exit_status, values.exit_status);
      EXPECT_EQ(death_reason(record.ending), values.reason);
    } else {
      EXPECT_EQ(record.ending.reason, values.reason);
      EXPECT_EQ(record.ending.out_of_memory, std::string(values.name) == "bad_alloc");
    }
  }
}

TEST(solver_process, ends_a_child_still_running_at_the_deadline) {
  const run_record record = run(
      [](solver_channel& channel) {
        channel.send("comecou");
        for (;;) {
          std::this_thread::sleep_for(1s);
        }
        return std::string();
      },
      solver_clock::now() + 100ms);
  EXPECT_EQ(record.ending.how, solver_ending::kind::stopped);
  EXPECT_EQ(record.messages, std::vector<std::string>{"comecou"});
}

TEST(solver_process, a_child_that_finishes_before_the_deadline_is_not_stopped) {
  const run_record record =
      run([](solver_channel&) { return std::string("pronto"); }, solver_clock::now() + 60s);
  EXPECT_EQ(record.ending.how, solver_ending::kind::finished);
  EXPECT_EQ(record.ending.result, "pronto");
}

// The hook of the tests fires in the child at its points, never in the parent.
TEST(solver_process, the_test_hook_makes_the_child_die_where_it_is_told) {
  const solver_hook previous = set_solver_hook([](solver_point point) {
    if (point == solver_point::reported) {
      std::abort();
    }
  });
  const run_record record = run([](solver_channel& channel) {
    channel.send("um");
    channel.send("dois");
    return std::string("nunca");
  });
  set_solver_hook(previous);
  EXPECT_EQ(record.ending.how, solver_ending::kind::died);
  EXPECT_EQ(record.ending.signal, SIGABRT);
  EXPECT_EQ(record.messages, std::vector<std::string>{"um"});
}

// A solver that prints (CBC does, on some failures) must not reach the command's output: the
// child's standard output and error are not the parent's.
TEST(solver_process, the_child_writes_nothing_on_the_parents_output) {
  std::fflush(stdout);
  std::fflush(stderr);
  char name[] = "/tmp/tolvane_solver_output_XXXXXX";
  const int file = ::mkstemp(name);
  ASSERT_GE(file, 0);
  const int saved_out = ::dup(STDOUT_FILENO);
  const int saved_err = ::dup(STDERR_FILENO);
  ::dup2(file, STDOUT_FILENO);
  ::dup2(file, STDERR_FILENO);
  // Unflushed text of the parent's must not be flushed a second time by the child either.
  std::printf("do pai ");
  std::cout << "do pai ";
  const run_record record = run([](solver_channel&) {
    std::printf("saida do filho\n");
    std::fprintf(stderr, "erro do filho\n");
    std::cout << "cout do filho" << std::endl;
    std::fflush(stdout);
    ::_exit(0);
    return std::string();
  });
  std::cout << std::flush;
  std::fflush(stdout);
  ::dup2(saved_out, STDOUT_FILENO);
  ::dup2(saved_err, STDERR_FILENO);
  ::close(saved_out);
  ::close(saved_err);
  std::string written(4096, '\0');
  const ssize_t size = ::pread(file, written.data(), written.size(), 0);
  ::close(file);
  ::unlink(name);
  ASSERT_GE(size, 0);
  written.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(written.find("filho"), std::string::npos) << written;
  EXPECT_EQ(record.ending.how, solver_ending::kind::died);
}

// Children of several threads run at once: a child keeps none of the parent's descriptors but
// its own pipe (holding another thread's pipe open would hide that child's end from its
// parent), and sees the task name of the thread that started it, the one a test hook reads.
TEST(solver_process, a_child_keeps_only_its_pipe_and_its_threads_task_name) {
  int other[2];
  ASSERT_EQ(::pipe(other), 0);
  const auto open_in_child = [](int descriptor) {
    return run([descriptor](solver_channel&) {
             return std::string(::fcntl(descriptor, F_GETFD) == -1 ? "fechado" : "aberto");
           })
        .ending.result;
  };
  EXPECT_EQ(open_in_child(other[0]), "fechado");
  EXPECT_EQ(open_in_child(other[1]), "fechado");
  EXPECT_EQ(::fcntl(other[1], F_GETFD), 0);  // the parent's own stay open
  ::close(other[0]);
  ::close(other[1]);

  const auto task_in_child = [] {
    return run([](solver_channel&) { return solver_task(); }).ending.result;
  };
  std::string first;
  std::string second;
  {
    const solver_task_scope task("primeiro");
    std::thread beside([&second, &task_in_child] {
      const solver_task_scope inner("segundo");
      second = task_in_child();
    });
    first = task_in_child();
    beside.join();
  }
  EXPECT_EQ(first, "primeiro");
  EXPECT_EQ(second, "segundo");
  EXPECT_EQ(task_in_child(), "");
}

// A fork waits for the other threads' work: a lock one holds while it works is free in the
// child of another's solve, made once the work is done (a child made at once would find it
// held for ever).
TEST(solver_process, a_fork_waits_until_no_other_thread_is_at_work) {
  std::mutex held;
  std::mutex ready_lock;
  std::condition_variable ready_signal;
  bool ready = false;
  std::thread worker([&] {
    const solver_work_scope work;
    const std::lock_guard<std::mutex> hold(held);
    {
      const std::lock_guard<std::mutex> tell(ready_lock);
      ready = true;
    }
    ready_signal.notify_all();
    std::this_thread::sleep_for(200ms);
  });
  {
    std::unique_lock<std::mutex> wait(ready_lock);
    ready_signal.wait(wait, [&] { return ready; });
  }
  const run_record record =
      run([&held](solver_channel&) { return std::string(held.try_lock() ? "livre" : "preso"); });
  worker.join();
  EXPECT_EQ(record.ending.how, solver_ending::kind::finished);
  EXPECT_EQ(record.ending.result, "livre");
}

TEST(wire, reads_back_what_was_written_and_refuses_a_short_message) {
  wire_writer writer;
  writer.put(std::int32_t{-7})
      .put(2.5)
      .put_vector(std::vector<std::int64_t>{1, 2, 3})
      .put_text("fim");
  const std::string bytes = writer.take();
  wire_reader reader(bytes);
  EXPECT_EQ(reader.get<std::int32_t>(), -7);
  EXPECT_EQ(reader.get<double>(), 2.5);
  EXPECT_EQ(reader.get_vector<std::int64_t>(), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(reader.get_text(), "fim");
  EXPECT_THROW(reader.get<std::int32_t>(), std::runtime_error);

  // A count larger than the bytes left is refused, not allocated.
  wire_writer lying;
  lying.put(std::uint64_t{1} << 60);
  const std::string short_bytes = lying.take();
  wire_reader short_reader(short_bytes);
  EXPECT_THROW(short_reader.get_vector<std::int64_t>(), std::runtime_error);
}

}  // namespace
}  // namespace tolvane
