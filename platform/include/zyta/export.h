// Symbol visibility. Every library is built with hidden symbols; what a library offers to
// others is marked here.
#pragma once

// The C++ interface of the private platform library, used by the other modules.
#define ZYTA_PLATFORM_API __attribute__((visibility("default")))

// A C function a deliverable library exports under its documented name.
#ifdef __cplusplus
#define ZYTA_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define ZYTA_EXPORT __attribute__((visibility("default")))
#endif
