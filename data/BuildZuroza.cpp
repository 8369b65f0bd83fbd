// Build-time generator of the bundled property database: writes
// OUTPUT_DIR/ZUROZA from every CSV_DIR/<TABLE NAME>.csv.
#include <exception>
#include <iostream>

#include "minihost/db/PropertyDatabaseFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << (argc > 0 ? argv[0] : "tarnix_build_zuroza")
              << " CSV_DIRECTORY OUTPUT_DIRECTORY\n";
    return 2;
  }
  try {
    minihost::propdb::BuildDatabase(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::cerr << "tarnix_build_zuroza: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
