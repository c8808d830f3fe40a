#pragma once
// The Brisquen logo (PNG, 179 x 55) kept inside the program, as the sign-in form stores it.
#include <string>

const std::string& LogoBrisquenPng();
