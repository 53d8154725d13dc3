/* The processor features that the builds of the lanes need (x86 only). */
#ifndef QUORVELIN_MODELS_LANE_FEATURES_H_
#define QUORVELIN_MODELS_LANE_FEATURES_H_

#ifdef __cplusplus
extern "C" {
#endif

/** Whether the processor and the operating system support AVX. */
int quorvelin_has_avx(void);

/** Whether they support AVX-512F and AVX-512VL. */
int quorvelin_has_avx512(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORVELIN_MODELS_LANE_FEATURES_H_ */
