// The test host sends an attachment's bytes on as the window does: in binary beside the other
// arguments. A test writes them as a JSON list of numbers; a well-formed top-level `bytes` list
// (tens of millions of numbers, some of them) is read here with a loop of its own and taken out
// of the arguments text, and anything else is left for the dispatcher's reader to decode or to
// name the fault of, with the same texts as ever.
#pragma once

#include <string>

#include "format/binary_args.h"

namespace zk {

// Takes the list out of `args_json` into `binary_args["bytes"]`, or leaves both as they were.
void carry_byte_list_in_binary(std::string& args_json, BinaryArgs& binary_args);

}  // namespace zk
