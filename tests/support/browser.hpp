// A page opened in headless Chromium: the DOM it builds, dumped once the page has loaded.
#pragma once

#include <string>

namespace tolvane::testing {

// The Chromium to run: $TOLVANE_CHROMIUM when set, else the one found when the build was
// configured, else `chromium` or `chromium-browser` on the PATH; empty when there is none.
std::string chromium_program();

// Writes `html` into a fresh folder as page.html, opens it from there in headless Chromium
// (a fresh profile, no network services; --no-sandbox only when running as root, where
// Chromium's sandbox refuses to start) and returns the DOM as Chromium serialises it. Fails
// the test (and returns "") when Chromium cannot be run or ends in failure.
std::string dump_dom(const std::string& html);

}  // namespace tolvane::testing
