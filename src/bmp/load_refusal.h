#pragma once

#include <string>

namespace korvexa {

// Why LoadFromFile refuses the file at path, as one line for a person,
// found with the header probes and the loader's own header checks: "cannot
// open", "not a BMP file", "compressed (RLE) files are not supported",
// "top-down files are not supported", "unsupported colour depth N",
// "invalid dimensions", "image too large", and a few rarer ones. Meant for
// a file that has just failed to load: when the headers pass every check,
// what is left is that the pixels could not be allocated.
std::string DescribeLoadRefusal(const char* path);

}  // namespace korvexa
