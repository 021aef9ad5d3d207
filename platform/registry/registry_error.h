#pragma once

#include <QString>

#include <stdexcept>

namespace quillet::registry {

// The one error type of this library. A malformed registry file gives the
// file's path and the 1-based line at fault; other failures carry the path
// when one is involved and line 0.
class RegistryError : public std::runtime_error {
public:
    explicit RegistryError(const QString& message, const QString& filePath = {}, int line = 0);

    const QString& message() const { return m_message; }
    const QString& filePath() const { return m_filePath; }
    int line() const { return m_line; }
    // what(), and for a file that does not parse, that it was left as it is
    // (such a file is never written over): what a person is to be told.
    QString explanation() const;

private:
    QString m_message;
    QString m_filePath;
    int m_line;
};

} // namespace quillet::registry
