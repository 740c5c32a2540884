// Watching a byte stream for a text as the bytes pass (the serial output for
// --expect-text and --fail-text): nothing of the stream is kept but how much
// of the text its last bytes match, so the watch is bounded by the text's
// length however long the run (Knuth-Morris-Pratt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class TextWatch {
public:
    explicit TextWatch(std::string text) : text_(std::move(text)), fallback_(text_.size() + 1, 0) {
        // fallback_[n]: the longest proper prefix of the text's first n bytes
        // that is also their suffix.
        for (size_t n = 2, k = 0; n <= text_.size(); ++n) {
            while (k > 0 && text_[n - 1] != text_[k]) k = fallback_[k];
            if (text_[n - 1] == text_[k]) ++k;
            fallback_[n] = k;
        }
    }

    // One byte of the stream; true the first time the text is complete.
    bool feed(uint8_t byte) {
        if (seen_ || text_.empty()) return false;
        const char c = static_cast<char>(byte);
        while (matched_ > 0 && text_[matched_] != c) matched_ = fallback_[matched_];
        if (text_[matched_] == c) ++matched_;
        if (matched_ < text_.size()) return false;
        seen_ = true;
        return true;
    }

    bool seen() const { return seen_; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::vector<size_t> fallback_;
    size_t matched_ = 0;
    bool seen_ = false;
};

}  // namespace sim
