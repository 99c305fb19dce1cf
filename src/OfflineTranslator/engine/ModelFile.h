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

// One stored array. `data` points into the file's buffer.
struct Variable {
    std::string name;
    std::vector<int64_t> shape;
    DataType type = DataType::float32;
    const uint8_t* data = nullptr;
    size_t count = 0; // number of items (product of the shape)

    // The value of a scalar option (rank 0, integer or float type).
    double scalar() const;
    // The items converted to float32.
    std::vector<float> toFloat() const;
    // The same into `out`, which holds `count` items.
    void copyAsFloat(float* out) const;
};

class ModelFile {
public:
    // Reads and checks "model.bin" (binary versions 4 to 6). Throws ModelError.
    static ModelFile read(const std::string& path);
    // Parses an in-memory image of "model.bin"; `origin` names it in messages.
    static ModelFile parse(std::unique_ptr<uint8_t[]> bytes, size_t size,
                           const std::string& origin);

    uint32_t version() const { return version_; }
    const std::string& specName() const { return spec_; }
    uint32_t revision() const { return revision_; }

    // The variable called `name` (directly or through an alias), or null.
    // Every variable asked for is marked as used.
    const Variable* find(const std::string& name) const;
    // As find(), but a missing variable is a ModelError.
    const Variable& get(const std::string& name) const;
    // Names of the stored variables never asked for.
    std::vector<std::string> unusedNames() const;

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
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
