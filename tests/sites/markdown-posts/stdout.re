pages: 1 built
repeated pages: 3 from posts/\*\.md
repeated pages: 1 from blog/\*\*/\*\.md
built \./webOutput in [0-9]+\.[0-9]{2} s: 5 written, 0 kept, 7 warnings, 1 draft left out
