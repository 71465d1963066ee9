// qsort of the firmware image: a heap sort, in place and without recursion.
#include <stdlib.h>

static void Swap(unsigned char *First, unsigned char *Second, size_t Size) {
  for (; Size > 0; Size--, First++, Second++) {
    unsigned char Byte = *First;
    *First = *Second;
    *Second = Byte;
  }
}

// Moves element Root down the heap of Count elements until its children are not greater.
static void SiftDown(unsigned char *Base, size_t Root, size_t Count, size_t Size,
                     int (*Compare)(const void *, const void *)) {
  for (;;) {
    size_t Child = 2 * Root + 1;
    if (Child >= Count) {
      return;
    }
    if (Child + 1 < Count && Compare(Base + Child * Size, Base + (Child + 1) * Size) < 0) {
      Child++;
    }
    if (Compare(Base + Root * Size, Base + Child * Size) >= 0) {
      return;
    }
    Swap(Base + Root * Size, Base + Child * Size, Size);
    Root = Child;
  }
}

void qsort(void *Base, size_t Count, size_t Size, int (*Compare)(const void *, const void *)) {
  unsigned char *Bytes = Base;
  for (size_t Root = Count / 2; Root-- > 0;) {
    SiftDown(Bytes, Root, Count, Size, Compare);
  }
  for (size_t End = Count; End-- > 1;) {
    Swap(Bytes, Bytes + End * Size, Size);
    SiftDown(Bytes, 0, End, Size, Compare);
  }
}
