#pragma once
// The failed writes standing now, one sentence each ("Couldn't save the settings: …"),
// in the order they began. The status line shows the latest; when that write lands
// again, the one before it shows again, so no failure hides another.

#include <string>
#include <vector>

namespace vantile {

class WriteFailures {
public:
    // What `source` says now: a sentence that is new for it becomes the latest; the
    // same sentence again keeps its place; "" (its write landed) takes it out.
    void note(const std::string& source, const std::string& sentence);
    // The sentence of the latest failure standing; "" when every write landed.
    std::string latest() const;
    // The sentence `source` stands with; "" when none.
    std::string of(const std::string& source) const;

private:
    struct Failure {
        std::string source;
        std::string sentence;
    };
    std::vector<Failure> standing_;  // oldest first
};

}  // namespace vantile
