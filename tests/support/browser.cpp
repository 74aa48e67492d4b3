/*
 * Finds a Chromium and runs it once per call on a page written to disk, handing back what it
 * prints. The search tries sources in a fixed order and gives an empty string when all fail, which
 * dump_dom turns into a test failure. Failures are recorded without throwing, so the calling test
 * goes on with an empty DOM.
 */
#include "support/browser.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/child_process.hpp"
#include "support/temporary_folder.hpp"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;

// The program `name` in a folder of the PATH, or "".
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "" : path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty PATH entry means the current directory: "/usr/bin::/bin" gives "/usr/bin", "" and
    // "/bin", and the middle one becomes "./name".
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return {};
}

}  // namespace

std::string chromium_program() {
  // Taken without an access check, so a wrong path shows up as a failed run in dump_dom, not as a
  // fallback to another browser.
  if (const char* set = std::getenv("TOLVANE_CHROMIUM"); set != nullptr && *set != '\0') {
    return set;
  }
  if (const std::string configured = TOLVANE_CHROMIUM_FOUND;
      !configured.empty() && ::access(configured.c_str(), X_OK) == 0) {
    return configured;
  }
  for (const char* name : {"chromium", "chromium-browser"}) {
    if (std::string found = on_path(name); !found.empty()) {
      return found;
    }
  }
  return {};
}

std::string dump_dom(const std::string& html) {
  const std::string chromium = chromium_program();
  if (chromium.empty()) {
    ADD_FAILURE() << "no Chromium: install the package chromium, or set TOLVANE_CHROMIUM to it";
    return {};
  }
  const temporary_folder folder;
  if (folder.path.empty()) {
    ADD_FAILURE() << "no temporary folder";
    return {};
  }
  const fs::path page = folder.path / "page.html";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // page before Chromium opens it.
  std::ofstream(page, std::ios::binary) << html;
  program_setup setup;
  setup.capture_errors = true;
  setup.arguments = {"--headless",
                     "--disable-gpu",
                     "--disable-quic",
                     "--no-first-run",
                     "--disable-background-networking",
                     "--disable-component-update",
                     "--disable-sync",
                     "--user-data-dir=" + (folder.path / "profile").string(),
                     "--window-size=1200,1600"};
  if (::geteuid() == 0) {
    setup.arguments.push_back("--no-sandbox");
  }
  setup.arguments.push_back("--dump-dom");
  setup.arguments.push_back("file://" + page.string());
  const program_run run = run_program(chromium.c_str(), "", setup);
  // Empty output counts as failure even with status 0.
  if (run.exit_status != 0 || run.output.empty()) {
    ADD_FAILURE() << chromium << " ended with status " << run.exit_status << ", signal "
                  << run.signal << ":\n"
                  << run.errors;
    return {};
  }
  return run.output;
}

}  // namespace tolvane::testing
