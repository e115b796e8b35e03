#pragma once
#include <exception>
#include <string>

namespace palimora {

// The message of a caught exception: the product's exceptions carry their
// text; running out of memory has its own.
std::string ExceptionMessage(const std::exception_ptr& error);

}  // namespace palimora
