#pragma once
// A message dialog that offers a few ways on, shown without an owner window
// (before any window exists, or beside them). It never runs a loop of its
// own: the answer arrives through the UI event loop.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mv::platform {

struct ChoiceDialog {
    std::string title;    // the window's title
    std::string heading;  // the first, larger line
    std::string text;     // the explanation below it
    // Button labels, in order; a "_" marks the letter that presses the
    // button with Alt. The first has the focus and answers Enter.
    std::vector<std::string> choices;
};

// Shows the dialog and returns at once. chosen runs once on the UI thread
// with the index of the button pressed, or nothing when the dialog was closed
// another way. UI thread only.
using ChoiceAsker = std::function<void(ChoiceDialog, std::function<void(std::optional<std::size_t>)> chosen)>;

// The system's own dialog (GTK on Linux); needs the UI event loop running.
void show_choice_dialog(ChoiceDialog dialog, std::function<void(std::optional<std::size_t>)> chosen);

}  // namespace mv::platform
