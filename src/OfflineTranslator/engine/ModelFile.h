#pragma once

// Reading a model folder: the variables of "model.bin", the options of
// "config.json" and the two vocabularies. Everything read from a file is
// checked against what the file holds before it is used.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace q7l::engine {

enum class DataType : uint8_t { float32 = 0, int8 = 1, int16 = 2, int32 = 3, float16 = 4 };

const char* dataTypeName(DataType type);
size_t dataTypeSize(DataType type);
// A shape for messages: "[2, 3]".
std::string shapeText(const std::vector<int64_t>& shape);

// One stored array. Its items stay in the file until they are read or
// mapped (ModelFile::readRaw, readFloats, mappedItems); small variables
// (options, norms, biases, scales) are kept in memory from the start, in
// `data`.
struct Variable {
    std::string name;
    std::vector<int64_t> shape;
    DataType type = DataType::float32;
    size_t count = 0;          // number of items (product of the shape)
    size_t bytes = 0;          // count × the item size
    uint64_t offset = 0;       // where the items start in the file
    std::vector<uint8_t> data; // the items of a small variable, else empty

    // The value of a scalar option (rank 0, integer or float type).
    double scalar() const;
    // The text of a string option (stored as its bytes in int8).
    std::string text() const;
};

// "model.bin": its header and the index of its variables are read at once;
// the items of large variables are read later, straight into the buffers
// that keep them, or mapped, so loading a model costs at most one pass
// over the file.
class ModelFile {
public:
    // Reads and checks "model.bin" (binary versions 4 to 6). Throws ModelError.
    static ModelFile read(const std::string& path);

    ModelFile(ModelFile&& other) noexcept;
    ModelFile& operator=(ModelFile&& other) noexcept;
    ModelFile(const ModelFile&) = delete;
    ModelFile& operator=(const ModelFile&) = delete;
    ~ModelFile();

    const std::string& origin() const { return origin_; }
    uint32_t version() const { return version_; }
    const std::string& specName() const { return spec_; }
    uint32_t revision() const { return revision_; }

    // The variable called `name` (directly or through an alias), or null.
    // An alias also stands for the target's "_scale" (a tied projection
    // shares the scales of the embeddings it reuses). Every variable asked
    // for is marked as used.
    const Variable* find(const std::string& name) const;
    // As find(), but a missing variable is a ModelError.
    const Variable& get(const std::string& name) const;
    // The name `name` resolves to (itself when it is no alias).
    std::string resolvedName(const std::string& name) const;
    // Names of the stored variables never asked for.
    std::vector<std::string> unusedNames() const;
    // Lets `alias` stand for `target` when the file holds `target` and has
    // nothing called `alias` (older files keep options under other names).
    void addAlias(const std::string& alias, const std::string& target);

    // The stored items as they are, into `out` (variable.bytes bytes).
    void readRaw(const Variable& variable, void* out) const;
    // `size` bytes of them from byte `first` on.
    void readRaw(const Variable& variable, size_t first, size_t size, void* out) const;
    // The items converted to float32 (integers as their plain values) into
    // `out`, which holds variable.count floats.
    void readFloats(const Variable& variable, float* out) const;
    std::vector<float> floats(const Variable& variable) const;

    // The stored items of a large variable mapped into memory (read-only)
    // when their first item is aligned for `alignment` and the system
    // allows it; null otherwise. `enter`: their pages are entered at once,
    // which costs far less than a fault per page later; otherwise each page
    // comes when first read (for weights read a row at a time). The
    // pointer owns the mapping, which lives on after this ModelFile.
    // Weights kept in their stored form can use it instead of a copy: no
    // page is zeroed and no byte copied, and the system's file cache holds
    // the only copy.
    std::shared_ptr<const uint8_t> mappedItems(const Variable& variable, size_t alignment,
                                               bool enter) const;

private:
    ModelFile() = default;
    void readAt(uint64_t offset, void* out, size_t size) const;

    int fd_ = -1;
    uint64_t size_ = 0;
    std::string origin_;
    uint32_t version_ = 0;
    std::string spec_;
    uint32_t revision_ = 0;
    std::map<std::string, Variable> variables_;
    std::map<std::string, std::string> aliases_;
    mutable std::map<std::string, bool> used_;
};

// The options of "config.json" this engine knows. Absent keys keep their
// defaults.
struct ModelConfig {
    bool addSourceBos = false;
    bool addSourceEos = true;
    std::string bosToken = "<s>";
    std::string eosToken = "</s>";
    std::string unkToken = "<unk>";
    std::string decoderStartToken = "<s>";
    std::optional<float> layerNormEpsilon;
    bool multiQueryAttention = false;

    // Throws ModelError on malformed JSON or a wrongly typed known key.
    static ModelConfig parse(const std::string& text, const std::string& origin);
    // Files of binary version 5 and older keep these settings as variables
    // of "model.bin" ("unk_token", "with_source_eos", …); absent ones take
    // the defaults of that layout. `base` supplies the rest.
    static ModelConfig fromLegacyFile(const ModelFile& file, ModelConfig base);
};

class Vocabulary {
public:
    // One piece a line. Throws ModelError.
    static Vocabulary read(const std::string& path);
    static Vocabulary fromPieces(std::vector<std::string> pieces);

    size_t size() const { return pieces_.size(); }
    const std::string& piece(size_t id) const { return pieces_[id]; }
    // The id of `piece`, or -1 when it is not in the vocabulary.
    int64_t id(const std::string& piece) const;

private:
    std::vector<std::string> pieces_;
    std::unordered_map<std::string, int64_t> ids_;
};

// The whole content of a file; a missing or unreadable file is a ModelError.
std::vector<uint8_t> readWholeFile(const std::string& path);
bool fileExists(const std::string& path);

// IEEE half precision to single precision.
float halfToFloat(uint16_t half);

} // namespace q7l::engine
