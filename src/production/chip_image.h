// The bytes one chip of a batch receives: the job's image, each field's number at its
// address, then the checksum word computed over the result.
#pragma once

#include <cstdint>
#include <vector>

#include "production/job_file.h"

namespace korvane::production {

// values[i] is the number of job.fields[i]; each fits its field (the job file was
// checked, and the journal hands out nothing beyond a field's end).
std::vector<uint8_t> chipImage(const ProductionJob& job, const std::vector<uint64_t>& values);

// The sum modulo 65536 of the words of bytes from start up to end (excluded), each low
// byte first or high byte first.
uint16_t wordSum(const std::vector<uint8_t>& bytes, int start, int end, bool littleEndian);

}  // namespace korvane::production
