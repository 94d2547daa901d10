#pragma once
// Microsoft Binary Format single-precision numbers, as the host's user files
// and the packet index files store them: byte 4 is the exponent (bias 129),
// byte 3 the sign and the top 7 mantissa bits, bytes 1-2 the low mantissa.
#include <string>

namespace volmar {

std::string toMbf(float value);            // 4 bytes in file order
float fromMbf(const std::string& bytes4);  // the first 4 bytes
// The shortest decimal form of a single, as CONTROL.DAT writes it.
std::string shortestSingle(float value);

}  // namespace volmar
