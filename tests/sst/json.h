// Just enough JSON for the CPU suites' files: objects, arrays, numbers, strings, true, false and
// null, read into a tree.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace json {

struct value {
    enum kind { null, boolean, number, string, array, object } what = null;
    double num = 0;
    std::string text;
    std::vector<value> items;
    std::map<std::string, value> fields;

    const value *find(const std::string &key) const
    {
        const auto at = fields.find(key);
        return at == fields.end() ? nullptr : &at->second;
    }
    const value &operator[](const std::string &key) const
    {
        const value *v = find(key);
        if (v == nullptr)
            throw std::runtime_error("no \"" + key + "\"");
        return *v;
    }
    std::int64_t integer() const { return static_cast<std::int64_t>(num); }
};

// Throws std::runtime_error, with the offset, on text that is not JSON.
value parse(const std::string &text);

} // namespace json
