/*
 * Reads the binary model file's index, fetches the data of large variables on demand, and parses
 * config.json and the vocabulary text. read walks the header, variables and aliases through a
 * buffered Cursor. It keeps the bytes of small variables and only the offset of larger ones, and
 * leaves the descriptor open so readRaw, readFloats and mappedItems can reach those bytes later.
 * find and get resolve aliases, including the "_scale" suffix form, and mark each name they
 * resolve as used; unusedNames reports against that record. ModelConfig::parse reads the top-level
 * keys of a JSON object through JsonReader, while fromLegacyFile takes the same settings from
 * variables inside the model file.
 */
#include "OfflineTranslator/engine/ModelFile.h"

#include "OfflineTranslator/engine/TransformerModel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace q7l::engine {

namespace {

// Variables up to this size are read with the index (options, norms,
// biases, scales); larger ones only when a layer asks for them.
constexpr size_t smallVariable = 64 * 1024;

// Reads `size` bytes at `offset`, through interrupted and short reads.
// False when the file fails or ends first, `done` then holding how many
// bytes came.
bool readFully(int fd, uint64_t offset, void* out, size_t size, size_t& done) {
    auto* target = static_cast<uint8_t*>(out);
    done = 0;
    // pread leaves the descriptor's file position alone, so reads at different offsets do not
    // disturb one another.
    while (done < size) {
        const ssize_t got =
            ::pread(fd, target + done, size - done, static_cast<off_t>(offset + done));
        // A call interrupted by a signal is simply retried.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early: asking for 100 bytes of a file that ends 60 bytes in
        // returns false with `done` at 60.
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Sequential reads through a small buffer over the file; every read is
// checked against the bytes that remain, and large stretches are skipped
// without being read.
class Cursor {
public:
    // `origin` is held by reference and must outlive the cursor; read passes the ModelFile's own
    // origin_.
    Cursor(int fd, uint64_t size, const std::string& origin)
        : fd_(fd), size_(size), origin_(origin) {}

    // Absolute file position is start_ (the file offset of buffer_[0]) plus pos_.
    uint64_t remaining() const { return size_ - position(); }
    uint64_t position() const { return start_ + pos_; }

    // Raw bytes in host byte order, copied so no alignment is needed.
    template <typename T> T read(const char* what) {
        T value;
        copy(&value, sizeof(T), what);
        return value;
    }

    // A uint16 length prefix caps strings at 65535 bytes. One trailing NUL is dropped and any
    // other NUL fails: "abc" followed by NUL gives "abc", while "a", NUL, "b" is rejected.
    std::string readString(const char* what) {
        const auto length = read<uint16_t>(what);
        std::string text(length, '\0');
        copy(text.data(), length, what);
        if (!text.empty() && text.back() == '\0')
            text.pop_back();
        if (text.find('\0') != std::string::npos)
            fail(std::string("malformed ") + what);
        return text;
    }

    void copy(void* out, size_t count, const char* what) {
        // Checking against the file size first means refill is never asked for bytes past the end.
        need(count, what);
        auto* target = static_cast<uint8_t*>(out);
        while (count > 0) {
            if (pos_ == buffer_.size())
                refill();
            const size_t part = std::min(count, buffer_.size() - pos_);
            std::memcpy(target, buffer_.data() + pos_, part);
            pos_ += part;
            target += part;
            count -= part;
        }
    }

    // A target inside the current buffer just moves pos_. Otherwise the buffer is emptied and
    // start_ set to the target, so the next refill (which adds the empty buffer's size 0) reads
    // from there without reading the skipped bytes.
    void skip(uint64_t count, const char* what) {
        need(count, what);
        const uint64_t target = position() + count;
        if (target <= start_ + buffer_.size()) {
            pos_ = static_cast<size_t>(target - start_);
        } else {
            start_ = target;
            buffer_.clear();
            pos_ = 0;
        }
    }

    // Every parse error carries the byte position reached, for locating the fault in the file.
    [[noreturn]] void fail(const std::string& message) const {
        throw ModelError(origin_ + ": " + message + " (at byte " + std::to_string(position()) +
                         ")");
    }

private:
    void need(uint64_t count, const char* what) const {
        if (count > remaining())
            fail(std::string("file is truncated while reading ") + what);
    }

    // Advances start_ past the consumed buffer and reads up to 256 KiB, fewer near the end of the
    // file.
    void refill() {
        start_ += buffer_.size();
        const auto count = static_cast<size_t>(std::min<uint64_t>(bufferSize, size_ - start_));
        buffer_.resize(count);
        pos_ = 0;
        size_t done = 0;
        if (!readFully(fd_, start_, buffer_.data(), count, done))
            fail("cannot read the file");
    }

    static constexpr size_t bufferSize = 256 * 1024;
    int fd_;
    uint64_t size_;
    const std::string& origin_;
    std::vector<uint8_t> buffer_; // the file's bytes from start_
    uint64_t start_ = 0;
    size_t pos_ = 0; // within buffer_
};

// Division tests overflow before multiplying; a zero factor always succeeds, so any zero dimension
// makes a count of 0.
bool checkedMultiply(size_t a, size_t b, size_t& out) {
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a)
        return false;
    out = a * b;
    return true;
}

// memcpy reads items at any byte alignment, which the file's offsets do not guarantee.
template <typename T> T loadAt(const uint8_t* data, size_t index) {
    T value;
    std::memcpy(&value, data + index * sizeof(T), sizeof(T));
    return value;
}

// Stored items of `type` converted to float32.
void convertToFloat(DataType type, const uint8_t* data, size_t count, float* out) {
    switch (type) {
    case DataType::float32:
        std::memcpy(out, data, count * sizeof(float));
        break;
    case DataType::float16:
        for (size_t i = 0; i < count; ++i)
            out[i] = halfToFloat(loadAt<uint16_t>(data, i));
        break;
    case DataType::int8:
        for (size_t i = 0; i < count; ++i)
            out[i] = loadAt<int8_t>(data, i);
        break;
    case DataType::int16:
        for (size_t i = 0; i < count; ++i)
            out[i] = loadAt<int16_t>(data, i);
        break;
    case DataType::int32:
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(loadAt<int32_t>(data, i));
        break;
    }
}

} // namespace

const char* dataTypeName(DataType type) {
    switch (type) {
    case DataType::float32:
        return "float32";
    case DataType::int8:
        return "int8";
    case DataType::int16:
        return "int16";
    case DataType::int32:
        return "int32";
    case DataType::float16:
        return "float16";
    }
    return "unknown";
}

// {512, 1024} becomes "[512, 1024]" and an empty shape "[]".
std::string shapeText(const std::vector<int64_t>& shape) {
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

size_t dataTypeSize(DataType type) {
    switch (type) {
    case DataType::float32:
    case DataType::int32:
        return 4;
    case DataType::int16:
    case DataType::float16:
        return 2;
    case DataType::int8:
        return 1;
    }
    return 0;
}

// Converts IEEE half precision to single by rebiasing the exponent from 15 to 127 (the 112 below)
// and widening the mantissa by 13 bits: 0x3c00 has exponent 15, which becomes 127, giving 1.0.
float halfToFloat(uint16_t half) {
    const uint32_t sign = (half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1fu;
    uint32_t mantissa = half & 0x3ffu;
    uint32_t bits;
    // All-ones exponent: infinity when the mantissa is zero, NaN otherwise, with the mantissa bits
    // carried over.
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise it.
        exponent = 113;
        // Shifts until the implicit bit (0x400) appears, lowering the exponent each step. 0x0001
        // needs 10 shifts, ending at exponent 103, which is 2^-24, the smallest half subnormal.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double Variable::scalar() const {
    // Works only for variables whose bytes were kept at index time, which holds for any single
    // value given the size threshold.
    if (count != 1 || data.empty())
        throw ModelError("variable \"" + name + "\" should hold one value");
    switch (type) {
    case DataType::float32:
        return loadAt<float>(data.data(), 0);
    case DataType::int8:
        return loadAt<int8_t>(data.data(), 0);
    case DataType::int16:
        return loadAt<int16_t>(data.data(), 0);
    case DataType::int32:
        return loadAt<int32_t>(data.data(), 0);
    case DataType::float16:
        return halfToFloat(loadAt<uint16_t>(data.data(), 0));
    }
    return 0;
}

std::string Variable::text() const {
    // A text is stored as a rank-1 int8 vector held in memory; its bytes are taken unchanged as
    // characters.
    if (type != DataType::int8 || shape.size() != 1 || data.size() != count)
        throw ModelError("variable \"" + name + "\" should hold a text");
    return std::string(data.begin(), data.end());
}

// Opens `path` for reading from its start and tells its size.
static std::streamoff openSized(std::ifstream& in, const std::string& path) {
    in.open(path, std::ios::binary);
    if (!in)
        throw ModelError(path + ": cannot open the file");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        throw ModelError(path + ": cannot read the file");
    in.seekg(0, std::ios::beg);
    return size;
}

// An empty file gives an empty vector without any read call.
std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream in;
    const std::streamoff size = openSized(in, path);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size))
        throw ModelError(path + ": cannot read the file");
    return bytes;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    // Directories and other non-regular files count as absent.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Delegates to move assignment, which leaves `other` holding descriptor -1.
ModelFile::ModelFile(ModelFile&& other) noexcept {
    *this = std::move(other);
}

ModelFile& ModelFile::operator=(ModelFile&& other) noexcept {
    if (this != &other) {
        // Closes this object's own descriptor before taking over the other's; the exchange leaves
        // `other` with -1, so only one destructor closes it.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        origin_ = std::move(other.origin_);
        version_ = other.version_;
        spec_ = std::move(other.spec_);
        revision_ = other.revision_;
        variables_ = std::move(other.variables_);
        aliases_ = std::move(other.aliases_);
        used_ = std::move(other.used_);
    }
    return *this;
}

ModelFile::~ModelFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

ModelFile ModelFile::read(const std::string& path) {
    ModelFile file;
    file.origin_ = path;
    // The descriptor stays open for the whole life of the ModelFile, because large variables are
    // read or mapped from it later.
    file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd_ < 0)
        throw ModelError(path + ": cannot open the file");
    struct stat info {};
    if (::fstat(file.fd_, &info) != 0 || !S_ISREG(info.st_mode))
        throw ModelError(path + ": cannot read the file");
    file.size_ = static_cast<uint64_t>(info.st_size);
    Cursor in(file.fd_, file.size_, file.origin_);

    // Layout: uint32 version, model type name, uint32 revision, uint32 variable count, the
    // variables, uint32 alias count, alias pairs, and then nothing more.
    file.version_ = in.read<uint32_t>("the binary version");
    if (file.version_ < 4 || file.version_ > 6)
        in.fail("unsupported binary version " + std::to_string(file.version_) +
                " (versions 4 to 6 are supported)");
    file.spec_ = in.readString("the model type name");
    file.revision_ = in.read<uint32_t>("the model type revision");

    const auto variableCount = in.read<uint32_t>("the number of variables");
    for (uint32_t i = 0; i < variableCount; ++i) {
        Variable variable;
        variable.name = in.readString("a variable name");
        if (variable.name.empty())
            in.fail("empty variable name");
        const auto rank = in.read<uint8_t>("a variable rank");
        // Count starts at 1, so a rank-0 variable is a scalar holding one item.
        size_t count = 1;
        for (uint8_t d = 0; d < rank; ++d) {
            const auto dim = in.read<uint32_t>("a variable shape");
            variable.shape.push_back(dim);
            if (!checkedMultiply(count, dim, count))
                in.fail("variable \"" + variable.name + "\" is too large");
        }
        const auto typeId = in.read<uint8_t>("a variable type");
        if (typeId > static_cast<uint8_t>(DataType::float16))
            in.fail("variable \"" + variable.name + "\" has an unsupported data type (" +
                    std::to_string(typeId) + ")");
        variable.type = static_cast<DataType>(typeId);
        const auto byteCount = in.read<uint32_t>("a variable size");
        size_t expected = 0;
        // The stored byte count must match the shape exactly: a [2, 3] float16 variable must
        // declare 12 bytes. Being a uint32, it caps any variable below 4 GiB.
        if (!checkedMultiply(count, dataTypeSize(variable.type), expected) || expected != byteCount)
            in.fail("variable \"" + variable.name + "\" holds " + std::to_string(byteCount) +
                    " bytes where its shape needs " + std::to_string(expected));
        variable.count = count;
        variable.bytes = byteCount;
        // The offset is recorded before the bytes are consumed, so large variables can be read
        // from it later.
        variable.offset = in.position();
        if (byteCount <= smallVariable) {
            variable.data.resize(byteCount);
            in.copy(variable.data.data(), byteCount, "variable data");
        } else {
            in.skip(byteCount, "variable data");
        }
        // The name is copied first because the move below empties `variable` before the error
        // message would use it.
        const std::string name = variable.name;
        if (!file.variables_.emplace(name, std::move(variable)).second)
            in.fail("variable \"" + name + "\" appears twice");
    }

    const auto aliasCount = in.read<uint32_t>("the number of aliases");
    for (uint32_t i = 0; i < aliasCount; ++i) {
        std::string alias = in.readString("an alias name");
        std::string target = in.readString("an alias target");
        // Targets must be variables, not other aliases, so resolving a name takes a single lookup.
        if (!file.variables_.contains(target))
            in.fail("alias \"" + alias + "\" names the unknown variable \"" + target + "\"");
        // An alias may not shadow a variable or repeat an earlier alias.
        if (file.variables_.contains(alias) || file.aliases_.contains(alias))
            in.fail("alias \"" + alias + "\" is defined twice");
        file.aliases_.emplace(std::move(alias), std::move(target));
    }
    // Extra bytes after the alias table are rejected rather than ignored.
    if (in.remaining() != 0)
        in.fail(std::to_string(in.remaining()) + " unexpected bytes at the end of the file");
    return file;
}

std::shared_ptr<const uint8_t> ModelFile::mappedItems(const Variable& variable, size_t alignment,
                                                      bool enter) const {
    // Null for variables held in memory, empty ones, offsets that break `alignment`, or a closed
    // descriptor; callers then read the data instead.
    if (fd_ < 0 || !variable.data.empty() || variable.bytes == 0 ||
        variable.offset % alignment != 0)
        return nullptr;
    // Only the pages that hold the items (the index check made sure they
    // lie within the file). Package files are replaced by renaming a new
    // folder into place, never rewritten, so the mapping stays valid.
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // mmap needs a page-aligned offset: with 4096-byte pages and an offset of 10000, the mapping
    // starts at 8192 and the returned pointer is 1808 bytes in.
    const uint64_t start = variable.offset / page * page;
    const auto length = static_cast<size_t>(variable.offset + variable.bytes - start);
    // MAP_POPULATE, when `enter` is set, faults the pages in at once instead of on first access.
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | (enter ? MAP_POPULATE : 0), fd_,
                        static_cast<off_t>(start));
    if (base == MAP_FAILED)
        return nullptr;
    // The deleter unmaps the whole mapped range once the last owner, aliasing pointers included,
    // lets go.
    return std::shared_ptr<const uint8_t>(
        static_cast<const uint8_t*>(base) + (variable.offset - start),
        [base, length](const uint8_t*) { ::munmap(base, length); });
}

void ModelFile::addAlias(const std::string& alias, const std::string& target) {
    // Silently does nothing when the target is unknown or the alias name is already taken.
    if (variables_.contains(target) && !variables_.contains(alias) && !aliases_.contains(alias))
        aliases_.emplace(alias, target);
}

std::string ModelFile::resolvedName(const std::string& name) const {
    if (auto alias = aliases_.find(name); alias != aliases_.end())
        return alias->second;
    // "<alias>_scale" is the target's "_scale".
    static const std::string scaleSuffix = "_scale";
    // A name ending in "_scale" whose base is an alias resolves to the target's name plus
    // "_scale"; names with no alias come back unchanged.
    if (name.size() > scaleSuffix.size() &&
        name.compare(name.size() - scaleSuffix.size(), scaleSuffix.size(), scaleSuffix) == 0) {
        const std::string base = name.substr(0, name.size() - scaleSuffix.size());
        if (auto alias = aliases_.find(base); alias != aliases_.end())
            return alias->second + scaleSuffix;
    }
    return name;
}

const Variable* ModelFile::find(const std::string& name) const {
    const std::string resolved = resolvedName(name);
    auto it = variables_.find(resolved);
    if (it == variables_.end())
        return nullptr;
    // Both the requested alias and its target are marked, so neither is reported by unusedNames.
    if (resolved != name)
        used_[name] = true;
    used_[resolved] = true;
    return &it->second;
}

const Variable& ModelFile::get(const std::string& name) const {
    if (const Variable* variable = find(name))
        return *variable;
    const std::string resolved = resolvedName(name);
    if (resolved != name)
        throw ModelError(origin_ + ": missing variable \"" + resolved + "\" (for \"" + name +
                         "\")");
    throw ModelError(origin_ + ": missing variable \"" + name + "\"");
}

void ModelFile::readAt(uint64_t offset, void* out, size_t size) const {
    size_t done = 0;
    // The error names the byte where reading stopped, i.e. offset plus the bytes that did arrive.
    if (!readFully(fd_, offset, out, size, done))
        throw ModelError(origin_ + ": cannot read the file (at byte " +
                         std::to_string(offset + done) + ")");
}

void ModelFile::readRaw(const Variable& variable, void* out) const {
    // Bytes are copied from memory when they were kept at index time; with zero bytes nothing is
    // copied.
    if (!variable.data.empty() || variable.bytes == 0)
        std::memcpy(out, variable.data.data(), variable.bytes);
    else
        readAt(variable.offset, out, variable.bytes);
}

void ModelFile::readRaw(const Variable& variable, size_t first, size_t size, void* out) const {
    // Written so nothing can overflow: with 100 bytes, first 90 and size 20, 20 exceeds the 10
    // bytes left and it throws. Both `first` and `size` are in bytes.
    if (first > variable.bytes || size > variable.bytes - first)
        throw ModelError(origin_ + ": read past the end of variable \"" + variable.name + "\"");
    if (!variable.data.empty())
        std::memcpy(out, variable.data.data() + first, size);
    else if (size > 0)
        readAt(variable.offset + first, out, size);
}

void ModelFile::readFloats(const Variable& variable, float* out) const {
    if (variable.type == DataType::float32) {
        readRaw(variable, out);
        return;
    }
    if (!variable.data.empty()) {
        convertToFloat(variable.type, variable.data.data(), variable.count, out);
        return;
    }
    // Other types go through a small buffer, a stretch at a time.
    const size_t itemSize = dataTypeSize(variable.type);
    // Each stretch holds about 1 MiB of stored items, e.g. 524288 float16 values, so large
    // non-float variables never need a second full-size buffer.
    const size_t stretch = std::max<size_t>(1, (1u << 20) / itemSize);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[stretch * itemSize]);
    for (size_t first = 0; first < variable.count; first += stretch) {
        const size_t count = std::min(stretch, variable.count - first);
        readAt(variable.offset + first * itemSize, buffer.get(), count * itemSize);
        convertToFloat(variable.type, buffer.get(), count, out + first);
    }
}

std::vector<float> ModelFile::floats(const Variable& variable) const {
    std::vector<float> out(variable.count);
    readFloats(variable, out.data());
    return out;
}

std::vector<std::string> ModelFile::unusedNames() const {
    // Lists variables first, then aliases, that no find or get call has touched.
    std::vector<std::string> names;
    for (const auto& [name, variable] : variables_)
        if (!used_.contains(name))
            names.push_back(name);
    for (const auto& [alias, target] : aliases_)
        if (!used_.contains(alias))
            names.push_back(alias);
    return names;
}

// ---------------------------------------------------------------------------
// config.json: a small JSON reader. Only the top-level keys are looked at;
// nested values are checked for well-formedness and skipped.

namespace {

// Holds references to the text and origin, so both must outlive the reader.
class JsonReader {
public:
    JsonReader(const std::string& text, const std::string& origin) : text_(text), origin_(origin) {}

    struct Value {
        enum Kind { null, boolean, number, string, other } kind = null;
        bool flag = false;
        double number_ = 0;
        std::string text;
    };

    // The top level must be an object. Members come back in file order with duplicates kept, so a
    // later duplicate key overrides an earlier one in ModelConfig::parse.
    std::vector<std::pair<std::string, Value>> readTopObject() {
        std::vector<std::pair<std::string, Value>> members;
        skipSpace();
        expect('{');
        skipSpace();
        if (peek() == '}') {
            ++pos_;
        } else {
            for (;;) {
                skipSpace();
                std::string key = readString();
                skipSpace();
                expect(':');
                members.emplace_back(std::move(key), readValue(1));
                skipSpace();
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                expect('}');
                break;
            }
        }
        skipSpace();
        // Anything but whitespace after the closing brace is an error.
        if (pos_ != text_.size())
            fail("unexpected text after the object");
        return members;
    }

private:
    static constexpr int maxDepth = 64;

    // Returns NUL at the end of the text, which no caller expects, so reaching the end fails the
    // match.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    void expect(char c) {
        if (peek() != c || pos_ >= text_.size())
            fail(std::string("expected '") + c + "'");
        ++pos_;
    }

    [[noreturn]] void fail(const std::string& message) const {
        throw ModelError(origin_ + ": malformed JSON, " + message + " at offset " +
                         std::to_string(pos_));
    }

    // Encodes a code point as 1 to 4 UTF-8 bytes: U+00E9 becomes 0xC3 0xA9.
    static void appendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }

    uint32_t readHex4() {
        // pos_ never exceeds the text's size, so the subtraction cannot wrap.
        if (text_.size() - pos_ < 4)
            fail("truncated \\u escape");
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<uint32_t>(c - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return value;
    }

    std::string readString() {
        expect('"');
        std::string out;
        for (;;) {
            if (pos_ >= text_.size())
                fail("unterminated string");
            const char c = text_[pos_++];
            if (c == '"')
                return out;
            // Raw control characters are rejected; bytes from 0x80 up are copied unchanged.
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size())
                fail("unterminated string");
            const char e = text_[pos_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t cp = readHex4();
                if (cp >= 0xd800 && cp < 0xdc00 && text_.compare(pos_, 2, "\\u") == 0) {
                    pos_ += 2;
                    const uint32_t low = readHex4();
                    if (low < 0xdc00 || low >= 0xe000)
                        fail("bad surrogate pair");
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                fail("bad escape");
            }
        }
    }

    // Strings, numbers, booleans and null are decoded. Objects and arrays are checked and
    // discarded as `other`, with nesting limited to 64 levels.
    Value readValue(int depth) {
        if (depth > maxDepth)
            fail("nesting too deep");
        skipSpace();
        Value value;
        const char c = peek();
        if (c == '"') {
            value.kind = Value::string;
            value.text = readString();
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            value.kind = Value::other;
            skipSpace();
            if (peek() == close) {
                ++pos_;
                return value;
            }
            for (;;) {
                skipSpace();
                if (c == '{') {
                    readString();
                    skipSpace();
                    expect(':');
                }
                readValue(depth + 1);
                skipSpace();
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                expect(close);
                break;
            }
        } else if (text_.compare(pos_, 4, "null") == 0) {
            pos_ += 4;
        } else if (text_.compare(pos_, 4, "true") == 0) {
            pos_ += 4;
            value.kind = Value::boolean;
            value.flag = true;
        } else if (text_.compare(pos_, 5, "false") == 0) {
            pos_ += 5;
            value.kind = Value::boolean;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const size_t start = pos_;
            // Takes the longest run of number characters and requires strtod to consume all of it:
            // "1e-5" parses, while "1.2.3" fails.
            while (pos_ < text_.size() && std::strchr("+-.eE0123456789", text_[pos_]) != nullptr)
                ++pos_;
            const std::string number = text_.substr(start, pos_ - start);
            char* end = nullptr;
            value.number_ = std::strtod(number.c_str(), &end);
            if (end != number.c_str() + number.size())
                fail("bad number");
            value.kind = Value::number;
        } else {
            fail("unexpected character");
        }
        return value;
    }

    const std::string& text_;
    const std::string& origin_;
    size_t pos_ = 0;
};

} // namespace

// Keys not listed are ignored. Null leaves a token or the epsilon at its default, while a flag
// given as null is a type error.
ModelConfig ModelConfig::parse(const std::string& text, const std::string& origin) {
    ModelConfig config;
    JsonReader reader(text, origin);
    const auto wrongType = [&](const std::string& key, const char* expected) {
        throw ModelError(origin + ": option \"" + key + "\" should be " + expected);
    };
    for (const auto& [key, value] : reader.readTopObject()) {
        const auto flag = [&](bool& target) {
            if (value.kind != JsonReader::Value::boolean)
                wrongType(key, "true or false");
            target = value.flag;
        };
        const auto token = [&](std::string& target) {
            if (value.kind == JsonReader::Value::null)
                return;
            if (value.kind != JsonReader::Value::string)
                wrongType(key, "a string");
            target = value.text;
        };
        if (key == "add_source_bos") {
            flag(config.addSourceBos);
        } else if (key == "add_source_eos") {
            flag(config.addSourceEos);
        } else if (key == "bos_token") {
            token(config.bosToken);
        } else if (key == "eos_token") {
            token(config.eosToken);
        } else if (key == "unk_token") {
            token(config.unkToken);
        } else if (key == "decoder_start_token") {
            token(config.decoderStartToken);
        } else if (key == "multi_query_attention") {
            flag(config.multiQueryAttention);
        } else if (key == "layer_norm_epsilon") {
            if (value.kind == JsonReader::Value::null)
                continue;
            if (value.kind != JsonReader::Value::number || !(value.number_ > 0) ||
                !std::isfinite(value.number_))
                wrongType(key, "a positive number or null");
            config.layerNormEpsilon = static_cast<float>(value.number_);
        }
        // Other keys describe things this engine does not use (tokeniser
        // settings and the like).
    }
    return config;
}

// Names that are absent fall back to the defaults given. The find calls mark the names present as
// used, so they do not show up in unusedNames.
ModelConfig ModelConfig::fromLegacyFile(const ModelFile& file, ModelConfig base) {
    const auto text = [&](const char* name, const char* fallback) {
        const Variable* variable = file.find(name);
        return variable ? variable->text() : std::string(fallback);
    };
    const auto flag = [&](const char* name, bool fallback) {
        const Variable* variable = file.find(name);
        return variable ? variable->scalar() != 0 : fallback;
    };
    base.unkToken = text("unk_token", "<unk>");
    base.bosToken = text("bos_token", "<s>");
    base.eosToken = text("eos_token", "</s>");
    base.addSourceBos = flag("with_source_bos", false);
    base.addSourceEos = flag("with_source_eos", false);
    // Files that let the caller give the start tokens keep "<s>" here.
    if (!flag("user_decoder_start_tokens", false))
        base.decoderStartToken = flag("with_target_bos", true) ? base.bosToken : base.eosToken;
    return base;
}

// One piece per line with a trailing CR removed. A final newline adds no empty piece, but blank
// lines in the middle do: "a\n\nb" gives three pieces, the middle one empty.
Vocabulary Vocabulary::read(const std::string& path) {
    const std::vector<uint8_t> bytes = readWholeFile(path);
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n')
            ++end;
        size_t stop = end;
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        pieces.emplace_back(reinterpret_cast<const char*>(bytes.data()) + start, stop - start);
        start = end + 1;
    }
    if (pieces.empty())
        throw ModelError(path + ": the vocabulary is empty");
    return fromPieces(std::move(pieces));
}

Vocabulary Vocabulary::fromPieces(std::vector<std::string> pieces) {
    Vocabulary vocabulary;
    vocabulary.pieces_ = std::move(pieces);
    vocabulary.ids_.reserve(vocabulary.pieces_.size());
    // emplace does not replace an existing key, so a repeated piece keeps the id of its first
    // line.
    for (size_t i = 0; i < vocabulary.pieces_.size(); ++i)
        vocabulary.ids_.emplace(vocabulary.pieces_[i], static_cast<int64_t>(i));
    return vocabulary;
}

int64_t Vocabulary::id(const std::string& piece) const {
    auto it = ids_.find(piece);
    // Unknown pieces give -1.
    return it == ids_.end() ? -1 : it->second;
}

} // namespace q7l::engine
