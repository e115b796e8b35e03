#pragma once
// English forms of the program's Japanese messages, for an English user
// interface. Exceptions carry the Japanese text (the program's own, byte
// for byte); the shell translates at the moment it shows one. Each module
// registers the texts it raises beside their English form.
#include <string>

namespace palimora {

// Registers a Japanese message format ("%s" and "%d" stand for arguments)
// and its English form, whose arguments come in the same order. Called at
// start-up, before any message is shown.
void RegisterMessageTranslation(const char* japanese, const char* english);

// The message in English when its Japanese form is registered (arguments
// carried over), else the message as it is (texts that are English already).
std::string EnglishMessage(const std::string& message);

}  // namespace palimora
