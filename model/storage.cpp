/*
 * Obtains the model's blocks with malloc and ends the program at the first request that fails, so
 * callers need no null check. Vectors are released by their deleter, while a matrix goes through
 * free_float_matrix, shared by its destructor and move assignment.
 */
#include "model/storage.hpp"

#include <cstdio>
#include <iostream>
#include <utility>

namespace tolvane {
namespace {

constexpr const char* vector_message = "Falta memoria para alocar o vetor de ponteiros";
constexpr const char* table_message = "Falta memoria para alocar a matriz de ponteiros\n";
constexpr const char* row_message = "Falta memoria para alocar a matriz de ponteiros.\n";

[[noreturn]] void out_of_memory(const char* message) {
  std::cout << message << std::flush;
  // std::exit does not unwind the stack, so rows of a half-built matrix are left to the end of the
  // process.
  std::exit(1);
}

// A negative count wraps to a size no heap can give, so it fails like any other shortage.
// A request for nothing still asks for one byte: a null answer must only ever mean failure.
void* request_block(std::int32_t count, std::size_t element_size) {
  const std::size_t bytes = static_cast<std::size_t>(count) * element_size;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

template <typename T>
storage_vector<T> alloc_vector(std::int32_t count) {
  void* block = request_block(count, sizeof(T));
  if (block == nullptr) {
    out_of_memory(vector_message);
  }
  storage_vector<T> vector;
  vector.data.reset(static_cast<T*>(block));
  vector.count = count;
  return vector;
}

}  // namespace

int_vector alloc_int_vector(std::int32_t count) {
  return alloc_vector<std::int32_t>(count);
}

float_vector alloc_float_vector(std::int32_t count) {
  return alloc_vector<float>(count);
}

float_matrix alloc_float_matrix(std::int32_t rows, std::int32_t cols) {
  void* table = request_block(rows, sizeof(float*));
  if (table == nullptr) {
    out_of_memory(table_message);
  }
  float_matrix matrix;
  matrix.rows = static_cast<float**>(table);
  for (std::int32_t row = 0; row < rows; ++row) {
    void* block = request_block(cols, sizeof(float));
    if (block == nullptr) {
      out_of_memory(row_message);
    }
    matrix.rows[row] = static_cast<float*>(block);
    // Raised only once the row is stored: table entries from row_count on are uninitialised and
    // must not be freed.
    matrix.row_count = row + 1;
  }
  matrix.col_count = cols;
  return matrix;
}

void free_float_matrix(float_matrix& matrix) {
  if (matrix.rows == nullptr) {
    return;
  }
  // The rows go before the table, which holds the only pointers to them.
  for (std::int32_t row = matrix.row_count - 1; row >= 0; --row) {
    std::free(matrix.rows[row]);
  }
  std::free(matrix.rows);
  // Clearing the fields makes a second release, such as the destructor's after an explicit call,
  // do nothing.
  matrix.rows = nullptr;
  matrix.row_count = 0;
  matrix.col_count = 0;
}

// The source is left empty, so its destructor does not free the rows that moved.
float_matrix::float_matrix(float_matrix&& other) noexcept
    : rows(std::exchange(other.rows, nullptr)),
      row_count(std::exchange(other.row_count, 0)),
      col_count(std::exchange(other.col_count, 0)) {}

float_matrix& float_matrix::operator=(float_matrix&& other) noexcept {
  // Without this test a self-move would free its own rows and end up empty.
  if (this != &other) {
    free_float_matrix(*this);
    rows = std::exchange(other.rows, nullptr);
    row_count = std::exchange(other.row_count, 0);
    col_count = std::exchange(other.col_count, 0);
  }
  return *this;
}

float_matrix::~float_matrix() {
  free_float_matrix(*this);
}

}  // namespace tolvane
