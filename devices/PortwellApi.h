// Marks what libPortwell.so exports; everything else stays hidden.
#pragma once

#define PORTWELL_API __attribute__((visibility("default")))
