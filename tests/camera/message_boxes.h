// Collects the library's message boxes ("caption|text") for the length of a scope, instead of
// letting them go to standard error.
#pragma once

#include <zyta/diagnostics.h>

#include <string>
#include <vector>

namespace kovadi::testing {

struct MessageBoxes {
    MessageBoxes() { zyta::platform::set_message_box_handler(&record, this); }
    ~MessageBoxes() { zyta::platform::set_message_box_handler(nullptr, nullptr); }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;
    static void record(const char* caption, const char* text, void* self) {
        static_cast<MessageBoxes*>(self)->shown.push_back(std::string(caption) + "|" + text);
    }
    std::vector<std::string> shown;
};

} // namespace kovadi::testing
