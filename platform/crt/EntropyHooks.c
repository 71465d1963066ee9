// The entropy sources that OpenSSL's UEFI target leaves to the firmware image. The image
// only verifies signatures, which needs no random numbers, so it has none: every pool stays
// empty, and whatever would need one fails.
#include <stddef.h>

int ossl_rand_pool_init(void) { return 1; }
void ossl_rand_pool_cleanup(void) {}
void ossl_rand_pool_keep_random_devices_open(int Keep) { (void)Keep; }
size_t ossl_pool_acquire_entropy(void *Pool) {
  (void)Pool;
  return 0;
}
int ossl_pool_add_nonce_data(void *Pool) {
  (void)Pool;
  return 0;
}
