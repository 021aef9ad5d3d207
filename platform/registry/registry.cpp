#include "platform/registry/registry.h"

#include "platform/files/atomic_write.h"
#include "platform/files/config_dir.h"
#include "platform/files/read_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <filesystem>
#include <system_error>
#include <utility>

namespace quillet::registry {

namespace {

// Writers hold the lock for milliseconds; waiting this long means something
// is wrong, and saying so beats hanging.
constexpr int kLockTimeoutMs = 10000;

// Gives file:line: message for a parse error, such as hkcu.reg:7: invalid UTF-8; without a line
// the number is left out, and without a path only the message remains.
std::string composeWhat(const QString& message, const QString& filePath, int line) {
    QString what;
    if (!filePath.isEmpty()) {
        what = filePath;
        if (line > 0) {
            what += u':' + QString::number(line);
        }
        what += QStringLiteral(": ");
    }
    what += message;
    return what.toStdString();
}

// Who holds the lock, so that a person knows what to close or wait for.
QString lockProblem(const QLockFile& lock) {
    switch (lock.error()) {
    case QLockFile::LockFailedError: {
        QString holder = QStringLiteral("another writer");
        qint64 pid = 0;
        QString host;
        QString program;
        if (lock.getLockInfo(&pid, &host, &program))
            holder = QStringLiteral("%1 (process %2 on %3)")
                         .arg(program.isEmpty() ? QStringLiteral("a program") : program)
                         .arg(pid)
                         .arg(host);
        return QStringLiteral("the registry is locked by %1, which did not let it go within %2 "
                              "seconds")
            .arg(holder)
            .arg(kLockTimeoutMs / 1000);
    }
    case QLockFile::PermissionError:
        return QStringLiteral("no permission to create the lock file");
    default:
        return QStringLiteral("cannot create the lock file");
    }
}

FailureListener& failureListener() {
    static FailureListener listener;
    return listener;
}

// Runs a file operation, telling the listener of its failure.
template <typename Operation> auto told(Operation operation) {
    try {
        return operation();
    } catch (const RegistryError& e) {
        if (const FailureListener& listener = failureListener()) {
            try {
                listener(e);
            } catch (...) {
                // Telling must not change what failed.
            }
        }
        throw;
    }
}

Tree readFile(const QString& filePath) {
    std::string bytes;
    try {
        bytes = files::readRegularFile(QFile::encodeName(filePath).toStdString());
    } catch (const files::ReadError& e) {
        // Only a file that is not there reads as empty: treating an
        // unreadable one as empty would let the next write wipe it.
        if (e.kind() == files::ReadError::Kind::Missing)
            return Tree{};
        throw RegistryError(QStringLiteral("cannot read the registry: ") +
                                QString::fromLocal8Bit(e.reason()),
                            filePath);
    }
    return Tree::fromRegText(QByteArray::fromStdString(bytes), filePath);
}

} // namespace

RegistryError::RegistryError(const QString& message, const QString& filePath, int line)
    : std::runtime_error(composeWhat(message, filePath, line)), m_message(message),
      m_filePath(filePath), m_line(line) {
}

QString RegistryError::explanation() const {
    QString text = QString::fromUtf8(what());
    if (m_line > 0)
        text += QStringLiteral("; the file was left as it is");
    return text;
}

Registry::Registry(QString filePath) : m_filePath(std::move(filePath)) {
}

QString Registry::userFilePath() {
    return QFile::decodeName((files::userConfigDir() / "hkcu.reg").c_str());
}

Registry Registry::openUser() {
    return Registry(userFilePath());
}

FailureListener setFailureListener(FailureListener listener) {
    return std::exchange(failureListener(), std::move(listener));
}

Tree Registry::read() const {
    return told([&] { return readFile(m_filePath); });
}

void Registry::update(const std::function<void(Tree&)>& change) const {
    told([&] { updateFile(change); });
}

void Registry::updateFile(const std::function<void(Tree&)>& change) const {
    const QString dir = QFileInfo(m_filePath).absolutePath();
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(dir).toStdString(), error);
    if (error) {
        throw RegistryError(QStringLiteral("cannot create the directory %1: %2")
                                .arg(dir, QString::fromLocal8Bit(error.message())),
                            m_filePath);
    }
    QLockFile lock(m_filePath + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockTimeoutMs)) {
        throw RegistryError(lockProblem(lock), m_filePath);
    }
    Tree tree = readFile(m_filePath);
    const Tree before = tree;
    change(tree);
    if (tree == before) {
        return;
    }
    if (tree.subkeys({}).isEmpty() && tree.valueNames({}).isEmpty()) {
        QFile file(m_filePath);
        if (file.exists() && !file.remove()) {
            throw RegistryError(QStringLiteral("cannot remove the empty registry: ") +
                                    file.errorString(),
                                m_filePath);
        }
        return;
    }
    const QByteArray text = tree.toRegText();
    try {
        files::writeFileAtomically(QFile::encodeName(m_filePath).toStdString(),
                                   std::string_view(text.constData(), std::size_t(text.size())));
    } catch (const files::WriteError& e) {
        throw RegistryError(QStringLiteral("cannot save the registry: ") +
                                QString::fromLocal8Bit(e.reason()),
                            m_filePath);
    }
}

// Each of these shortcuts is a full lock, read and save; a group of edits belongs in a single
// update().
void Registry::createKey(const QString& keyPath) const {
    update([&](Tree& tree) { tree.createKey(keyPath); });
}

void Registry::setString(const QString& keyPath, const QString& name, const QString& text) const {
    update([&](Tree& tree) { tree.setString(keyPath, name, text); });
}

void Registry::setDword(const QString& keyPath, const QString& name, std::uint32_t number) const {
    update([&](Tree& tree) { tree.setDword(keyPath, name, number); });
}

bool Registry::deleteValue(const QString& keyPath, const QString& name) const {
    bool deleted = false;
    update([&](Tree& tree) { deleted = tree.deleteValue(keyPath, name); });
    return deleted;
}

bool Registry::deleteKey(const QString& keyPath) const {
    bool deleted = false;
    update([&](Tree& tree) { deleted = tree.deleteKey(keyPath); });
    return deleted;
}

} // namespace quillet::registry
