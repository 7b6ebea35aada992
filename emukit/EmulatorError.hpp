#pragma once
// The error every core factory and game loader raises. Each case carries one complete
// user-facing sentence; `description()` is that sentence, unchanged.

#include <exception>
#include <string>
#include <utility>

namespace vantile {

class EmulatorError : public std::exception {
public:
    enum class Kind { unsupportedROM, missingBIOS, corrupt };

    EmulatorError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    static EmulatorError unsupportedROM(std::string text) { return {Kind::unsupportedROM, std::move(text)}; }
    static EmulatorError missingBIOS(std::string text) { return {Kind::missingBIOS, std::move(text)}; }
    static EmulatorError corrupt(std::string text) { return {Kind::corrupt, std::move(text)}; }

    Kind kind() const { return kind_; }
    const std::string& description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Kind kind_;
    std::string text_;
};

}  // namespace vantile
