// The run sequence of the generator, with the table computation passed in.
#ifndef QUORVELIN_RUN_H_
#define QUORVELIN_RUN_H_

/// Checks the command line, opens the output, calls `fill` to compute the
/// tables and writes the generated file. Returns the exit status; open and
/// write failures end the process themselves.
int run_generator(int argc, char** argv, void (*fill)());

#endif  // QUORVELIN_RUN_H_
