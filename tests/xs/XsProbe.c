/* A test DLL around one build of XS and the engine's platform file: built
 * once on the patched XS and once on XS as published, so one test program
 * can run the same script in both. Plain C calls only: nothing XS throws
 * leaves these functions. */
#include "PelliumXs.h"

#define PROBE_API __declspec(dllexport)

typedef struct Probe {
	xsMachine* machine;
	int jobsQueued;
} Probe;

static void probeJobsQueued(void* host)
{
	((Probe*)host)->jobsQueued++;
}

/* gc(): a full, compacting collection, so tests can move strings between two calls. */
static void probeCollect(xsMachine* the)
{
	xsCollectGarbage();
}

PROBE_API Probe* ProbeCreate(size_t memoryLimit)
{
	Probe* probe = (Probe*)calloc(1, sizeof(Probe));
	if (!probe)
		return NULL;
	PelliumXsOptions options = { memoryLimit, probeJobsQueued, probe };
	probe->machine = PelliumXsCreateMachine("probe", &options);
	if (!probe->machine) {
		free(probe);
		return NULL;
	}
	PelliumXsDefineGlobalFunction(probe->machine, "gc", probeCollect, 0);
	return probe;
}

PROBE_API void ProbeDelete(Probe* probe)
{
	if (probe) {
		PelliumXsDeleteMachine(probe->machine);
		free(probe);
	}
}

PROBE_API int ProbeEvaluate(Probe* probe, const char* source, unsigned timeLimitMs, char** text)
{
	return PelliumXsEvaluate(probe->machine, source, strlen(source), timeLimitMs, text);
}

PROBE_API int ProbeRunJobs(Probe* probe, unsigned timeLimitMs, char** text)
{
	return PelliumXsRunJobs(probe->machine, timeLimitMs, text);
}

PROBE_API int ProbeJobsPending(Probe* probe)
{
	return PelliumXsJobsPending(probe->machine);
}

PROBE_API int ProbeJobsQueuedCount(Probe* probe)
{
	return probe->jobsQueued;
}

PROBE_API size_t ProbeMemoryUsed(Probe* probe)
{
	return PelliumXsMemoryUsed(probe->machine);
}

PROBE_API void ProbeFree(char* text)
{
	free(text);
}

/* Leaves out the string cache's invalidations named by mask (patched XS
 * only): a test shows with it that each one is needed. */
PROBE_API int ProbeDropStringCacheHooks(unsigned mask)
{
#ifdef XS_PROBE_PATCHED
	extern volatile uint32_t gxStringCacheDroppedHooks;
	gxStringCacheDroppedHooks = mask;
	return 1;
#else
	(void)mask;
	return 0;
#endif
}
