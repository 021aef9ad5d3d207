#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace quillet::host {

// Error numbers a caller may test. Failures that no caller handles
// differently share the host's generic number, kFailed; the ones a caller
// must tell apart have their own.
inline constexpr std::int32_t kInvalidArgument = 5;   // "Invalid procedure call or argument"
inline constexpr std::int32_t kOverflow = 6;          // a number too large for its type
inline constexpr std::int32_t kTypeMismatch = 13;     // an object of the wrong kind
inline constexpr std::int32_t kObjectNotSet = 91;     // no object where one is needed
inline constexpr std::int32_t kFailed = 1004;         // the host's generic failure
inline constexpr std::int32_t kNoCellsFound = 1005;   // SpecialCells found nothing
inline constexpr std::int32_t kSheetProtected = 1006; // a write to a protected sheet
inline constexpr std::int32_t kObjectDeleted = 1007;  // the object was deleted or closed

// What a failing host call throws: the number and description the caller
// would see in the error object. Defined in its own shared library so the
// type is one type in the host and in every add-in module.
class Error : public std::runtime_error {
public:
    Error(std::int32_t number, std::u16string description);
    ~Error() override; // out of line: the key function that pins the type info

    std::int32_t number() const noexcept { return m_number; }
    const std::u16string& description() const noexcept { return m_description; }

private:
    std::int32_t m_number;
    std::u16string m_description;
};

// The texts the host uses, in one place.
namespace text {
inline constexpr char16_t kProtected[] =
    u"The cell or chart you're trying to change is on a protected sheet. To make a change, "
    u"unprotect the sheet. You might be requested to enter a password.";
inline constexpr char16_t kNoCellsFound[] = u"No cells were found.";
inline constexpr char16_t kPartOfArray[] = u"You can't change part of an array.";
inline constexpr char16_t kInvalidArgument[] = u"Invalid procedure call or argument";
inline constexpr char16_t kObjectNotSet[] = u"Object variable or With block variable not set";
inline constexpr char16_t kOverflow[] = u"Overflow";
inline constexpr char16_t kTypeMismatch[] = u"Type mismatch";
inline constexpr char16_t kApplicationDefined[] = u"Application-defined or object-defined error";
inline constexpr char16_t kObjectDeleted[] =
    u"The object invoked has disconnected from its clients.";
} // namespace text

// No object where one is needed; an object of the wrong kind.
[[noreturn]] inline void objectNotSet() {
    throw Error(kObjectNotSet, text::kObjectNotSet);
}
[[noreturn]] inline void typeMismatch() {
    throw Error(kTypeMismatch, text::kTypeMismatch);
}

// What a caught exception says about itself, for a message box or a log: a
// host error's description, a standard exception's what() read as UTF-8
// (each bad byte shown as U+FFFD), `unknown` for anything else.
std::u16string describeException(std::exception_ptr error,
                                 std::u16string_view unknown = u"Unknown error") noexcept;

} // namespace quillet::host
