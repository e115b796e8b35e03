/*
 * Turns a stored exception into user text by rethrowing it and catching it by kind; the bad_alloc
 * handler comes first because bad_alloc derives from std::exception.
 */
#include "app/gui/ErrorText.h"

#include <new>

#include "core/Errors.h"

namespace palimora {

std::string ExceptionMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return msg::kOutOfMemory;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Anything that is not a std::exception gets the resources message.
        return msg::kOutOfResources;
    }
}

}  // namespace palimora
