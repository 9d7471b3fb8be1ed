// The program's whole life: assembles the application from the shell and the program's parts,
// then hands the main thread to the event loop. Never returns; every failure of the assembly
// ends the process with its message on the standard error stream.
#pragma once

namespace zk {

struct RunOptions {
  // Driven by a WebDriver session (see shell::Builder::automation).
  bool automation = false;
};

[[noreturn]] void run(RunOptions options);

}  // namespace zk
