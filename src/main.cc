// quorvelin: writes precomputed spike and delay tables as C source.
#include "models.h"
#include "run.h"

int main(int argc, char** argv) {
  return run_generator(argc, argv, fill_tables);
}
