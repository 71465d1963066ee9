/* libcrypto's table of the providers it loads on demand, replacing its own: empty. The image
   calls only the low-level RSA and SHA-256 functions, which need no provider, and without
   the table the default provider's algorithms stay out of the image. */
typedef struct {
  char *Name; /* NULL ends the table */
  char *Path;
  void *Init;
  void *Parameters;
  unsigned int IsFallback : 1;
} ProviderInfo;

const ProviderInfo ossl_predefined_providers[] = {{0, 0, 0, 0, 0}};
