#pragma once

#include "platform/registry/registry_error.h"
#include "platform/registry/tree.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace quillet::registry {

// The file is a Windows `.reg` export in UTF-8:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Classes\CLSID\{...}\InprocServer32]
//   @="/usr/lib/quillet/libquillet.so"
//   "ThreadingModel"="Apartment"
//
//   [HKEY_CURRENT_USER\Software\Microsoft\Office\Excel\Addins\Quillsheet.Connect]
//   "LoadBehavior"=dword:00000003
//
// Written with LF line ends, keys sorted without regard to case, the default
// value first and the other values in the order first set, dwords as 8
// lower-case hex digits, `\\` and `\"` the only escapes. A key gets its own
// section when it has values, no subkeys, or was made in its own right (a
// created key, a section read from the file); one that only leads to others
// is implied. Reading also takes CRLF line ends, a UTF-8 byte order mark, blank
// lines and `;` comment lines (comments are not kept by the next write), and
// repeated sections of one key. Anything else (other value types, `[-key]`
// and `"name"=-` deletions, stray text) is a parse error naming its line.
//
// The per-user registry: a handle on one `.reg` text file. It holds no
// state besides the path, so every read sees what is on disk now, and
// handles in several processes can share one file.
//
// Each write takes a lock file beside the registry file, re-reads the file,
// applies the change and saves atomically, so concurrent writers lose
// nothing. A missing file is an empty registry (its directory is created by
// the first write), and a write that leaves no key at all removes the file.
// A file that does not parse is never overwritten: reads and writes throw
// the parse error instead.
// Every failure of a registry file operation (a read, the lock, a save) is
// told to the process's listener as it is thrown, so that a program can say
// why even where the code that met it may not: an add-in whose way with this
// failure is to go on without a word, an entry point that returns only a
// code. Returns the listener it replaces.
using FailureListener = std::function<void(const RegistryError&)>;
FailureListener setFailureListener(FailureListener listener);

class Registry {
public:
    explicit Registry(QString filePath);

    // `$XDG_CONFIG_HOME/quillet/hkcu.reg`, or `~/.config/quillet/hkcu.reg`
    // when that variable is unset, empty or not an absolute path.
    static QString userFilePath();
    static Registry openUser();

    const QString& filePath() const { return m_filePath; }

    // A snapshot of the file as it is now.
    Tree read() const;

    // Applies all of `change`'s edits under one lock and one save. If
    // `change` throws, nothing is saved and the exception propagates. An
    // update that leaves the tree as it was writes nothing.
    void update(const std::function<void(Tree&)>& change) const;

    // One-change shortcuts for update(); see Tree for their meaning.
    void createKey(const QString& keyPath) const;
    void setString(const QString& keyPath, const QString& name, const QString& text) const;
    void setDword(const QString& keyPath, const QString& name, std::uint32_t number) const;
    bool deleteValue(const QString& keyPath, const QString& name) const;
    bool deleteKey(const QString& keyPath) const;

private:
    void updateFile(const std::function<void(Tree&)>& change) const;

    QString m_filePath;
};

} // namespace quillet::registry
