pages: 12 built
built \./webOutput in [0-9]+\.[0-9]{2} s: 12 written, 0 kept, 4 warnings
