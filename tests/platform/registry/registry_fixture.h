#pragma once

#include "platform/registry/registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace quillet::registry::test {

// Every test gets a registry file in a fresh temporary directory, one level
// down so that directory creation is exercised too.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path() const { return m_dir.filePath(QStringLiteral("quillet/hkcu.reg")); }
    Registry registry() const { return Registry(path()); }
    QString dirPath() const { return m_dir.path(); }

    // nullopt when the file does not exist.
    std::optional<QByteArray> fileBytes() const {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    }

    void writeFile(const QByteArray& bytes) const {
        QDir().mkpath(m_dir.filePath(QStringLiteral("quillet")));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

private:
    QTemporaryDir m_dir;
};

// Sets or clears environment variables for one test and puts them back.
class EnvGuard {
public:
    explicit EnvGuard(std::vector<const char*> names) {
        for (const char* name : names) {
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        }
    }
    ~EnvGuard() {
        for (const Saved& s : m_saved) {
            if (s.wasSet) {
                qputenv(s.name, s.value);
            } else {
                qunsetenv(s.name);
            }
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    struct Saved {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> m_saved;
};

} // namespace quillet::registry::test
