// Storage of the blend model: plain blocks of 32-bit elements and a matrix of separately
// obtained rows. Running out of memory is the program's one reported failure: each helper
// then prints its fixed message on standard output and ends the program with status 1.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace tolvane {

struct free_deleter {
  void operator()(void* block) const noexcept { std::free(block); }
};

// A block of `count` elements that owns its storage; contents are undefined until written.
template <typename T>
struct storage_vector {
  std::unique_ptr<T[], free_deleter> data;
  std::int32_t count = 0;

  T& operator[](std::int32_t i) { return data[static_cast<std::size_t>(i)]; }
  const T& operator[](std::int32_t i) const { return data[static_cast<std::size_t>(i)]; }
  std::span<T> view() { return {data.get(), static_cast<std::size_t>(count)}; }
  std::span<const T> view() const { return {data.get(), static_cast<std::size_t>(count)}; }
  operator std::span<T>() { return view(); }
  operator std::span<const T>() const { return view(); }
};

using int_vector = storage_vector<std::int32_t>;
using float_vector = storage_vector<float>;

// A table of row references, each row a vector of its own. Released rows last to first,
// then the table.
struct float_matrix {
  float** rows = nullptr;
  std::int32_t row_count = 0;
  std::int32_t col_count = 0;

  float_matrix() = default;
  float_matrix(const float_matrix&) = delete;
  float_matrix& operator=(const float_matrix&) = delete;
  float_matrix(float_matrix&& other) noexcept;
  float_matrix& operator=(float_matrix&& other) noexcept;
  ~float_matrix();

  float* operator[](std::int32_t row) { return rows[row]; }
  const float* operator[](std::int32_t row) const { return rows[row]; }
};

int_vector alloc_int_vector(std::int32_t count);
float_vector alloc_float_vector(std::int32_t count);
float_matrix alloc_float_matrix(std::int32_t rows, std::int32_t cols);

template <typename T>
void free_vector(storage_vector<T>& vector) {
  vector.data.reset();
  vector.count = 0;
}

// Releases the rows the matrix holds, from the last down to the first, then the table of rows.
void free_float_matrix(float_matrix& matrix);

}  // namespace tolvane
