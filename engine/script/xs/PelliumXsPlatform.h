/* What XS asks of its host, for the engine's Windows builds (MinGW-w64, both
 * targets). XS includes this header first, before any of its own, through
 * -DINCLUDE_XSPLATFORM -DXSPLATFORM="PelliumXsPlatform.h"; so does every file of
 * ours that includes xs.h. The functions are in PelliumXsPlatform.c. */
#ifndef PELLIUM_XS_PLATFORM_H
#define PELLIUM_XS_PLATFORM_H

#undef mxWindows
#define mxWindows 1

#define _USE_MATH_DEFINES
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <ctype.h>
#include <float.h>
#include <math.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <winsock2.h>
#include <windows.h>
#include <intrin.h>

/* XS's defaults where they suit us; the rest is PelliumXsPlatform.c. */
#define mxUseDefaultBuildKeys 1
#define mxUseDefaultParseScript 1
#define mxUseDefaultSharedChunks 1
#define mxUseGCCAtomics 1
#define mxUseDefaultDebug 1
/* The default reads GetCurrentThreadStackLimits, which Windows 7 lacks. */
#define mxUseDefaultCStackLimit 0

/* Per machine: the host's context, the memory bound and what was allocated
 * under it, the stack reserve for a catchable RangeError, the pending-jobs
 * notification and why the last run was stopped. Plus the fields Atomics.wait
 * uses. */
#define mxMachinePlatform \
	void* waiterCondition; \
	void* waiterData; \
	void* waiterLink; \
	void* pelliumHost; \
	void (*pelliumJobsQueued)(void* host); \
	size_t pelliumMemoryLimit; \
	size_t pelliumMemoryUsed; \
	void* pelliumStackReserveBottom; \
	int pelliumStackReserveSpent; \
	int pelliumJobsPending; \
	int pelliumAbortStatus; \
	long long pelliumDeadline; \
	void* pelliumCStackLimit; \
	int (*pelliumTimeUp)(void* host); \
	int pelliumRealmMode; \
	size_t pelliumMemoryBoost; \
	void* pelliumHostJump; \
	int pelliumTimeouts;

/* XS's fpclassify fallback for old Microsoft compilers is compiled under gcc
 * as well (it tests _MSC_VER < 1800); under its default name it would define
 * the C library's fpclassify macro. Give it a name of its own. */
#define c_fpclassify pellium_xs_fpclassify
int pellium_xs_fpclassify(double x);

/* Math.clz32 counts with _BitScanForward on Windows, which finds the lowest
 * set bit, not the count of leading zeros: Math.clz32(1) gave 0, not 31. */
#undef _BitScanForward
#define _BitScanForward(result, value) (*(result) = __builtin_clz(value))

#endif
