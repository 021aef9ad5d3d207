#include "calc/document_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <vector>

#include <osl/file.hxx>
#include <osl/thread.h>
#include <rtl/ustring.hxx>

#include "calc/office.h"

namespace quillet::calc {

namespace fs = std::filesystem;

namespace {

// One entry of fields, each ended by ',' and the entry by ';' (or the end
// of the file); a backslash takes the next character as it is.
std::vector<std::string> fieldsOf(const std::string& text) {
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            field += text[++i];
        } else if (c == ',' || c == ';') {
            fields.push_back(std::move(field));
            field.clear();
            if (c == ';')
                break;
        } else {
            field += c;
        }
    }
    return fields;
}

std::optional<fs::path> pathOfUrl(const std::string& url) {
    rtl::OUString system;
    const rtl::OUString wide(url.data(), sal_Int32(url.size()), RTL_TEXTENCODING_UTF8);
    if (osl::FileBase::getSystemPathFromFileURL(wide, system) != osl::FileBase::E_None)
        return std::nullopt;
    return fs::path(rtl::OUStringToOString(system, osl_getThreadTextEncoding()).getStr());
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace

std::string DocumentLock::holder() const {
    std::string who = userName.empty() ? systemUser : userName + " (" + systemUser + ")";
    if (who.empty())
        who = "an unnamed user";
    return who + " on " + (host.empty() ? std::string("an unnamed machine") : host);
}

fs::path lockFileOf(const fs::path& document) {
    const fs::path absolute = fs::absolute(document);
    return absolute.parent_path() / (".~lock." + absolute.filename().string() + "#");
}

std::optional<DocumentLock> readDocumentLock(const fs::path& document) {
    DocumentLock lock;
    lock.path = lockFileOf(document);
    struct stat info {};
    if (::lstat(lock.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::ifstream in(lock.path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> fields = fieldsOf(text);
    if (fields.size() < 5)
        return std::nullopt;
    lock.userName = fields[0];
    lock.systemUser = fields[1];
    lock.host = fields[2];
    lock.since = fields[3];
    lock.profileUrl = fields[4];
    return lock;
}

bool isLockOfProfile(const DocumentLock& lock, const fs::path& profile) {
    const std::optional<fs::path> path = pathOfUrl(lock.profileUrl);
    return path && path->lexically_normal() == profile.lexically_normal();
}

bool isStaleLockOfOurs(const DocumentLock& lock) {
    // A lock from another machine names a folder of that machine.
    if (lock.host != hostName())
        return false;
    const std::optional<fs::path> profile = pathOfUrl(lock.profileUrl);
    return profile && isUnheldPrivateProfile(profile->lexically_normal());
}

bool removeDocumentLock(const DocumentLock& lock) {
    struct stat info {};
    if (::lstat(lock.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::unlink(lock.path.c_str()) == 0;
}

} // namespace quillet::calc
