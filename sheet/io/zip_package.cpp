#include "sheet/io/zip_package.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillet::sheet::io {

namespace {

constexpr std::size_t kBigPart = 1 << 20;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string errorText(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

struct SourceDeleter {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceDeleter>;

// Everything written into a buffer source since it was opened.
std::string contentsOf(zip_source_t* source) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(source, &st) < 0 || !(st.valid & ZIP_STAT_SIZE))
        throw ZipError("cannot size the new package");
    std::string out(st.size, '\0');
    if (zip_source_open(source) < 0)
        throw ZipError("cannot read the new package back");
    const zip_int64_t got = zip_source_read(source, out.data(), st.size);
    zip_source_close(source);
    if (got < 0 || zip_uint64_t(got) != st.size)
        throw ZipError("cannot read the new package back");
    return out;
}

void addEntry(zip_t* archive, const std::string& name, const std::string& data,
              std::optional<zip_uint64_t> replacing, bool store = false) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (!source)
        throw ZipError(zip_strerror(archive));
    zip_int64_t index = -1;
    if (replacing)
        index =
            zip_file_replace(archive, *replacing, source, 0) == 0 ? zip_int64_t(*replacing) : -1;
    else
        index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw ZipError(zip_strerror(archive));
    }
    // Sheet parts are large and repetitive: the fastest deflate level costs
    // little in size and saves most of the time. (libzip keeps its default
    // level for a replaced entry that was deflated already.)
    if (!replacing &&
        zip_set_file_compression(archive, zip_uint64_t(index),
                                 store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, store ? 0 : 1) < 0)
        throw ZipError(zip_strerror(archive));
}

// Opens an archive over a buffer source that collects what zip_close writes.
zip_t* openForWriting(zip_source_t* source, int flags) {
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, flags, &error);
    if (!archive)
        throw ZipError(errorText(&error));
    zip_error_fini(&error);
    return archive;
}

void closeArchive(zip_t* archive) {
    if (zip_close(archive) < 0) {
        const std::string why = zip_strerror(archive);
        zip_discard(archive);
        throw ZipError(why);
    }
}

} // namespace

ZipReader::ZipReader(std::string_view bytes, ReadBudget budget) : m_budget(budget) {
    zip_error_t error;
    zip_error_init(&error);
    m_source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!m_source)
        throw ZipError(errorText(&error));
    m_archive = zip_open_from_source(m_source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!m_archive) {
        zip_source_free(m_source);
        throw ZipError(errorText(&error));
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(m_archive, zip_uint64_t(i), 0);
        if (!name)
            continue;
        m_names.emplace_back(name);
        m_index.emplace(lower(name), zip_uint64_t(i));
    }
}

ZipReader::~ZipReader() {
    zip_discard(m_archive); // also frees the source
}

std::optional<std::string> ZipReader::find(std::string_view name) const {
    const auto it = m_index.find(lower(name));
    if (it == m_index.end())
        return std::nullopt;
    return std::string(zip_get_name(m_archive, it->second, 0));
}

std::string ZipReader::read(const std::string& name) const {
    std::string out;
    readChunks(name, [&](std::string_view chunk) { out += chunk; });
    return out;
}

std::uint64_t ZipReader::inflatedSize(const std::string& name) const {
    const auto it = m_index.find(lower(name));
    zip_stat_t st;
    zip_stat_init(&st);
    if (it == m_index.end() || zip_stat_index(m_archive, it->second, 0, &st) < 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        return 0;
    return st.size;
}

void ZipReader::readChunks(const std::string& name,
                           const std::function<void(std::string_view)>& consume) const {
    const auto it = m_index.find(lower(name));
    if (it == m_index.end())
        throw ZipError("the package has no part " + name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_archive, it->second, 0, &st) < 0 ||
        (st.valid & (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE)) != (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE))
        throw ZipError(name + ": " + zip_strerror(m_archive));
    const std::string stored = zip_get_name(m_archive, it->second, 0);
    m_budget.admitPart(stored, st.comp_size, st.size);
    zip_file_t* file = zip_fopen_index(m_archive, it->second, 0);
    if (!file)
        throw ZipError(name + ": " + zip_strerror(m_archive));
    std::vector<char> buffer(65536);
    std::uint64_t inflated = 0;
    try {
        for (;;) {
            const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
            if (got < 0)
                throw ZipError(name + ": " + zip_file_strerror(file));
            if (got == 0)
                break;
            inflated += std::uint64_t(got);
            m_budget.admitInflated(stored, st.comp_size, st.size, inflated);
            consume(std::string_view(buffer.data(), std::size_t(got)));
        }
    } catch (...) {
        zip_fclose(file);
        throw;
    }
    if (zip_fclose(file) != 0)
        throw ZipError(name + ": the data is damaged");
    m_budget.partDone(inflated);
}

std::string editZip(std::string_view original, const std::map<std::string, std::string>& replace,
                    const std::set<std::string>& remove,
                    const std::function<void(double)>& progress) {
    zip_error_t error;
    zip_error_init(&error);
    // libzip owns a copy: writing the new archive into the same source can
    // reuse pieces of the old buffer, and it frees what it reuses.
    void* copy = std::malloc(std::max<std::size_t>(original.size(), 1));
    if (!copy)
        throw ZipError("not enough memory");
    std::memcpy(copy, original.data(), original.size());
    SourcePtr source(zip_source_buffer_create(copy, original.size(), 1, &error));
    if (!source) {
        std::free(copy);
        throw ZipError(errorText(&error));
    }
    zip_error_fini(&error);
    zip_source_keep(source.get()); // zip_close must not free it: we read it afterwards
    zip_t* archive = openForWriting(source.get(), 0);
    if (progress)
        zip_register_progress_callback_with_state(
            archive, 0.01,
            [](zip_t*, double share, void* state) {
                (*static_cast<const std::function<void(double)>*>(state))(share);
            },
            nullptr, const_cast<std::function<void(double)>*>(&progress));
    try {
        for (const auto& [name, data] : replace) {
            zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
            // A big part goes to the end instead, where it gets the fast
            // compression level a replaced entry cannot.
            if (index >= 0 && data.size() > kBigPart) {
                if (zip_delete(archive, zip_uint64_t(index)) < 0)
                    throw ZipError(zip_strerror(archive));
                index = -1;
            }
            addEntry(archive, name, data,
                     index >= 0 ? std::optional<zip_uint64_t>(zip_uint64_t(index)) : std::nullopt);
        }
        for (const std::string& name : remove) {
            const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
            if (index >= 0 && zip_delete(archive, zip_uint64_t(index)) < 0)
                throw ZipError(zip_strerror(archive));
        }
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    closeArchive(archive);
    return contentsOf(source.get());
}

std::string newZip(const std::vector<std::pair<std::string, std::string>>& entries,
                   const std::set<std::string>& stored) {
    zip_error_t error;
    zip_error_init(&error);
    SourcePtr source(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!source)
        throw ZipError(errorText(&error));
    zip_error_fini(&error);
    zip_source_keep(source.get());
    zip_t* archive = openForWriting(source.get(), ZIP_TRUNCATE);
    try {
        for (const auto& [name, data] : entries)
            addEntry(archive, name, data, std::nullopt, stored.count(name) > 0);
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    closeArchive(archive);
    return contentsOf(source.get());
}

} // namespace quillet::sheet::io
