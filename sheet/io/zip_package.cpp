#include "sheet/io/zip_package.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/text/ascii.h"

namespace quillet::sheet::io {

namespace {

// 1 MiB, compared with a strict "greater than": 1,048,576 bytes is still a small part, one byte
// more is a big one. It decides both the deflate level of a DeflatedPart and whether editZip()
// moves a replaced part to the end.
constexpr std::size_t kBigPart = 1 << 20;

// Uses the error up: the message belongs to the error object, so it is copied before
// zip_error_fini() releases it.
std::string errorText(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

// Drops one reference. Sources are counted, so the source itself goes only with its last holder.
struct SourceDeleter {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceDeleter>;

// Everything written into a buffer source since it was opened.
std::string contentsOf(zip_source_t* source) {
    zip_stat_t st;
    zip_stat_init(&st);
    // The size is used only when libzip marks it valid; otherwise the field means nothing.
    if (zip_source_stat(source, &st) < 0 || !(st.valid & ZIP_STAT_SIZE))
        throw ZipError("cannot size the new package");
    std::string out(st.size, '\0');
    if (zip_source_open(source) < 0)
        throw ZipError("cannot read the new package back");
    const zip_int64_t got = zip_source_read(source, out.data(), st.size);
    zip_source_close(source);
    // A short read counts as a failure too, since the rest of `out` would be left as zero bytes.
    if (got < 0 || zip_uint64_t(got) != st.size)
        throw ZipError("cannot read the new package back");
    return out;
}

// With `replacing` the entry keeps its index and its compression setting; without it a new entry
// is appended, stored or deflated at level 1. The source points at `data` without copying, so
// `data` must stay alive and unchanged until the archive is closed.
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
    // The archive takes the source over only when the call succeeds; after a failure it is still
    // ours to free.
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

// How far libzip has read into one finished part. It refers to the part without owning it, so the
// part must outlive the closing of the archive.
struct DeflatedReading {
    const DeflatedPart* part;
    std::size_t at = 0;
};

// Hands libzip an entry deflated already: it stores the bytes as they are.
zip_int64_t deflatedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& r = *static_cast<DeflatedReading*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Each opening starts again from the first byte, so libzip may read the entry more than
        // once.
        r.at = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::string& bytes = r.part->deflated();
        // With 10 bytes held and a length of 8, successive reads give 8, 2 and then 0, which tells
        // libzip the data has ended.
        const std::size_t n = std::min<std::size_t>(std::size_t(length), bytes.size() - r.at);
        std::memcpy(data, bytes.data() + r.at, n);
        r.at += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        // Gives null when libzip's buffer is too small for a zip_stat_t.
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, nullptr);
        if (!st)
            return -1;
        zip_stat_init(st);
        // Naming deflate as the method, with both sizes and the checksum, is what lets libzip take
        // the bytes as compressed already. `size` and `crc` describe the data before compression,
        // `comp_size` the bytes that are read here.
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                    ZIP_STAT_ENCRYPTION_METHOD;
        st->size = r.part->size();
        st->comp_size = r.part->deflated().size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = r.part->crc();
        st->encryption_method = ZIP_EM_NONE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return 0;
    case ZIP_SOURCE_FREE:
        // The state was allocated in addDeflatedEntry() and belongs to the source once that
        // exists, so nothing else may delete it.
        delete &r;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The list ends with -1. It has no seek command, so libzip reads this source front to
        // back.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        return -1;
    }
}

// In the place of the entry of that name, or a new one. libzip takes a
// source's compression as it is for an entry left to its own choice.
void addDeflatedEntry(zip_t* archive, const std::string& name, const DeflatedPart& part) {
    auto* state = new DeflatedReading{&part};
    zip_source_t* source = zip_source_function(archive, deflatedSource, state);
    if (!source) {
        // No source was made, so no free command will come for the state.
        delete state;
        throw ZipError(zip_strerror(archive));
    }
    // Unlike the reader's lookup, this one minds case: a name spelled differently becomes a new
    // entry.
    const zip_int64_t old = zip_name_locate(archive, name.c_str(), 0);
    const zip_int64_t index =
        old >= 0 ? (zip_file_replace(archive, zip_uint64_t(old), source, 0) == 0 ? old : -1)
                 : zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source); // frees the state too
        throw ZipError(zip_strerror(archive));
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFAULT, 0) < 0)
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

// A failed zip_close() leaves the archive open, so it is discarded here. The message is copied
// first because it lives in the archive.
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
        m_index.emplace(text::asciiLowered(name), zip_uint64_t(i));
    }
}

ZipReader::~ZipReader() {
    zip_discard(m_archive); // also frees the source
}

std::optional<std::string> ZipReader::find(std::string_view name) const {
    const auto it = m_index.find(text::asciiLowered(name));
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
    const auto it = m_index.find(text::asciiLowered(name));
    zip_stat_t st;
    zip_stat_init(&st);
    if (it == m_index.end() || zip_stat_index(m_archive, it->second, 0, &st) < 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        return 0;
    return st.size;
}

void ZipReader::readChunks(const std::string& name,
                           const std::function<void(std::string_view)>& consume) const {
    const auto it = m_index.find(text::asciiLowered(name));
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

// Shared by the writing thread and the worker. The mutex guards `pieces`, `spare`, `closing`,
// `abandoned` and `error`. The stream, `deflated`, `crc` and `size` are the worker's alone while
// it runs and are used without a lock, so others may touch them only once it is joined.
struct DeflatedPart::State {
    z_stream z{};
    std::string deflated;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> pieces; // written, not yet deflated
    std::vector<std::string> spare; // deflated, their room kept for the next
    bool closing = false;           // no more pieces come
    bool abandoned = false;         // nothing more is wanted
    std::exception_ptr error;
    std::thread worker;

    void work();
    void deflateSome(std::string_view bytes, int flush);
    void stop(); // abandons the work when it is not finished
};

// Large sheet parts are repetitive: the fastest level costs little in size
// and saves most of the time. A small part gets the best level, as libzip
// would give it, at no cost that matters.
DeflatedPart::DeflatedPart(std::uint64_t expected) : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    const int level = expected > kBigPart ? 1 : Z_BEST_COMPRESSION;
    // Raw deflate (negative window bits): the package holds no zlib header.
    // The most memory for the match search, as libzip gives it: the same
    // bytes as it would write.
    if (deflateInit2(&s.z, level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw ZipError("cannot start compressing");
    s.crc = std::uint32_t(crc32(0, nullptr, 0));
    // Room reserved once, touched only as it fills: growing the string by
    // copies would take twice its size at the end, the largest it gets.
    s.deflated.reserve(std::size_t(std::min<std::uint64_t>(expected / 2, std::uint64_t(1) << 28)));
    try {
        // The worker refers to the State on the heap, not to the DeflatedPart, so the part can be
        // moved while it runs.
        s.worker = std::thread([&s] { s.work(); });
    } catch (...) {
        deflateEnd(&s.z);
        throw;
    }
}

// A moved-from part has no state and nothing to stop.
DeflatedPart::~DeflatedPart() {
    if (m_state)
        m_state->stop();
}

DeflatedPart::DeflatedPart(DeflatedPart&&) noexcept = default;

DeflatedPart& DeflatedPart::operator=(DeflatedPart&& other) noexcept {
    if (this != &other) {
        // The old worker must be joined before its State goes: destroying a std::thread that is
        // still joinable ends the program.
        if (m_state)
            m_state->stop();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void DeflatedPart::State::stop() {
    // Joinable means finish() has not run, so the stream is still open. This keeps deflateEnd()
    // from running twice.
    if (worker.joinable()) {
        {
            std::lock_guard lock(mutex);
            // `closing` wakes the worker from its wait, and `abandoned` makes it return without
            // deflating what is queued.
            closing = abandoned = true;
        }
        changed.notify_all();
        worker.join();
        deflateEnd(&z);
    }
}

// Copies the bytes into the queue and returns, so the caller may reuse its buffer at once. It
// blocks while two pieces wait, and rethrows an error the worker has met so far.
void DeflatedPart::write(std::string_view bytes) {
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (s.closing)
        throw ZipError("a part was written after it was finished");
    // Two pieces waiting keep the worker busy and the memory bounded.
    s.changed.wait(lock, [&] { return s.pieces.size() < 2 || s.error; });
    if (s.error)
        std::rethrow_exception(s.error);
    std::string piece;
    // A used string brings its capacity along, so pieces of similar size need no new allocation.
    if (!s.spare.empty()) {
        piece = std::move(s.spare.back());
        s.spare.pop_back();
    }
    piece.assign(bytes);
    s.pieces.push_back(std::move(piece));
    lock.unlock();
    s.changed.notify_all();
}

// Lets the worker deflate what is queued, waits for it and rethrows its error. The accessors below
// take no lock, so they are to be read only after this. A later call finds no worker and returns
// at once.
void DeflatedPart::finish() {
    State& s = *m_state;
    if (!s.worker.joinable())
        return;
    {
        std::lock_guard lock(s.mutex);
        s.closing = true;
    }
    s.changed.notify_all();
    s.worker.join();
    deflateEnd(&s.z);
    if (s.error)
        std::rethrow_exception(s.error);
    s.spare.clear();
}

const std::string& DeflatedPart::deflated() const {
    return m_state->deflated;
}

std::uint32_t DeflatedPart::crc() const {
    return m_state->crc;
}

std::uint64_t DeflatedPart::size() const {
    return m_state->size;
}

void DeflatedPart::State::work() {
    try {
        for (;;) {
            std::string piece;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !pieces.empty() || closing; });
                if (abandoned)
                    return;
                if (pieces.empty()) // closing, and everything written deflated
                    break;
                piece = std::move(pieces.front());
                pieces.pop_front();
            }
            // crc32 takes a 32-bit length.
            for (std::string_view rest = piece; !rest.empty();) {
                const std::size_t n = std::min<std::size_t>(rest.size(), 1u << 30);
                crc =
                    std::uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(rest.data()), uInt(n)));
                rest.remove_prefix(n);
            }
            size += piece.size();
            deflateSome(piece, Z_NO_FLUSH);
            piece.clear();
            {
                std::lock_guard lock(mutex);
                spare.push_back(std::move(piece));
            }
            changed.notify_all();
        }
        deflateSome({}, Z_FINISH);
    } catch (...) {
        {
            std::lock_guard lock(mutex);
            error = std::current_exception();
        }
        changed.notify_all();
    }
}

void DeflatedPart::State::deflateSome(std::string_view bytes, int flush) {
    unsigned char out[1 << 16];
    for (std::string_view rest = bytes;;) {
        const std::size_t in = std::min<std::size_t>(rest.size(), 1u << 30); // a uInt's worth
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
        z.avail_in = uInt(in);
        rest.remove_prefix(in);
        const int mode = rest.empty() ? flush : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            status = deflate(&z, mode);
            if (status == Z_STREAM_ERROR)
                throw ZipError("cannot compress a part");
            deflated.append(reinterpret_cast<const char*>(out), sizeof out - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0 ||
                 (mode == Z_FINISH && status != Z_STREAM_END));
        if (rest.empty())
            return;
    }
}

// Applies `replace`, then `deflated`, then `remove`, so a name given new content and also listed
// for removal ends up absent. Names to remove that the package lacks are skipped. The changes are
// only queued until closeArchive() writes them.
std::string editZip(std::string_view original, const std::map<std::string, std::string>& replace,
                    const std::set<std::string>& remove,
                    const std::function<void(double)>& progress,
                    const std::map<std::string, DeflatedPart>& deflated) {
    zip_error_t error;
    zip_error_init(&error);
    // libzip owns a copy: writing the new archive into the same source can
    // reuse pieces of the old buffer, and it frees what it reuses.
    void* copy = std::malloc(std::max<std::size_t>(original.size(), 1));
    // malloc(0) may return null, so at least one byte is asked for and null here means only that
    // memory ran out.
    if (!copy)
        throw ZipError("not enough memory");
    std::memcpy(copy, original.data(), original.size());
    // The 1 hands the buffer to libzip, which releases it with free(); that is why it comes from
    // malloc. If no source is made, the buffer is still ours.
    SourcePtr source(zip_source_buffer_create(copy, original.size(), 1, &error));
    if (!source) {
        std::free(copy);
        throw ZipError(errorText(&error));
    }
    zip_error_fini(&error);
    zip_source_keep(source.get()); // zip_close must not free it: we read it afterwards
    zip_t* archive = openForWriting(source.get(), 0);
    // The callback runs inside zip_close(), at steps of about one percent, with a share from 0 to
    // 1. It gets the address of the caller's function, which lives until this returns.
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
                // Makes addEntry() append. The old entry is deleted first, since a second one of
                // the same name would be refused.
                index = -1;
            }
            addEntry(archive, name, data,
                     index >= 0 ? std::optional<zip_uint64_t>(zip_uint64_t(index)) : std::nullopt);
        }
        for (const auto& [name, part] : deflated)
            addDeflatedEntry(archive, name, part);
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

// Entries are written in the order given, and a repeated name fails with ZipError. Those named in
// `stored` go in uncompressed.
std::string newZip(const std::vector<std::pair<std::string, std::string>>& entries,
                   const std::set<std::string>& stored) {
    zip_error_t error;
    zip_error_init(&error);
    SourcePtr source(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!source)
        throw ZipError(errorText(&error));
    zip_error_fini(&error);
    // Now there are two references: one goes with the archive when it is closed or discarded, the
    // other with `source`, after the result has been read.
    zip_source_keep(source.get());
    // Starts an empty archive; the new source holds nothing that could be opened as one.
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
