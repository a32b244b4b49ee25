// The count of the JSON bound against the tree jsoncpp's default reader really builds: whatever
// the bytes, a count that did not stop at a comment never finds fewer values, or a shallower
// nesting, than the tree has. A count below the tree would let a reply past the bound.

#include "access/JsonBounds.h"

#include <json/reader.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

// Values of the tree, and its deepest nesting of arrays and objects.
JsonShape TreeShape(const Json::Value& value)
{
    JsonShape shape;
    if (!value.isArray() && !value.isObject()) {
        return shape;
    }
    for (const Json::Value& member : value) {
        const JsonShape inner = TreeShape(member);
        shape.values += inner.values;
        if (inner.depth > shape.depth) {
            shape.depth = inner.depth;
        }
    }
    shape.depth += 1;
    return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text, text + size, &root, &errors)) {
            return 0;
        }
    } catch (const std::exception&) {
        return 0;
    }
    const JsonShape counted = MeasureJson(text, size, SIZE_MAX, SIZE_MAX);
    const JsonShape tree = TreeShape(root);
    if (!counted.comment && (counted.values < tree.values || counted.depth < tree.depth)) {
        std::abort();
    }
    return 0;
}
