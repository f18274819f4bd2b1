#include "update/status_page.h"

#include "base/errors.h"
#include "base/utf8.h"

namespace valdane::update {
namespace {

// Both quote references start with these five characters; an opening one is seven long.
constexpr std::string_view REFERENCE = "&#821";
constexpr std::size_t OPENING_LENGTH = 7;

class PageCursor {
public:
    explicit PageCursor(std::string_view body) : body_(body) {}

    bool holds(std::string_view marker) const { return body_.find(marker, at_) != std::string_view::npos; }

    // Moves `skip` characters past the start of the next `marker`.
    void pastMarker(std::string_view marker, std::size_t skip) { at_ = find(marker) + skip; }

    // The value framed by the next pair of quote references, as UTF-8 text; the cursor stays at
    // the closing reference.
    std::string quotedValue() {
        at_ = find(REFERENCE) + OPENING_LENGTH;
        const std::size_t end = find(REFERENCE);
        const std::string_view value = body_.substr(at_, end - at_);
        at_ = end;
        try {
            return decodeUtf8(value);
        } catch (const DecodeError& error) {
            throw StatusPageError(std::string("status page value is not UTF-8: ") + error.what());
        }
    }

private:
    std::size_t find(std::string_view marker) const {
        const std::size_t found = at_ <= body_.size() ? body_.find(marker, at_) : std::string_view::npos;
        if (found == std::string_view::npos) {
            throw StatusPageError("status page lacks \"" + std::string(marker) + "\" where it is expected");
        }
        return found;
    }

    std::string_view body_;
    std::size_t at_ = 0;
};

}  // namespace

StatusPageReading readStatusPage(std::string_view body, const VersionTriple& installed) {
    PageCursor page(body);
    StatusPageReading reading;
    page.pastMarker("CURRENT_VERSION", 1);
    page.pastMarker("=", 1);
    reading.latest = splitversion(page.quotedValue());

    VersionTriple walked = reading.latest;
    while (walked > installed && page.holds("CHANGES")) {
        page.pastMarker("CHANGES", 8);
        reading.changes.push_back(page.quotedValue());
        page.pastMarker("PREVIOUS_VERSION", 17);
        walked = splitversion(page.quotedValue());
    }
    return reading;
}

}  // namespace valdane::update
