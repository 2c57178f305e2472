# Warnings for the project's own targets only; Qt's and FFTW's headers are system headers.
function(lullen_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
