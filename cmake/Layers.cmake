# The headers that nearly every file of a target reads, precompiled once per target
# (MQ_PCH): the standard library and the intrinsics; the windowed layers and their
# tests add Qt's (not below them: Qt's keyword macros, emit and slots, would rewrite
# names there). Our own headers stay out, so that editing one rebuilds no more than
# before.
set(MQ_PCH_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <string>
  <thread> <vector> <immintrin.h>)
set(MQ_PCH_WINDOW_HEADERS <QApplication> <QByteArray> <QImage> <QLabel> <QPainter>
  <QPushButton> <QString> <QTimer> <QWidget>)
set(MQ_WINDOW_LAYERS workspace effectpanel scripting retouch app)

function(mq_precompile target layer)
  if(NOT MQ_PCH)
    return()
  endif()
  set(headers ${MQ_PCH_HEADERS})
  if(layer IN_LIST MQ_WINDOW_LAYERS)
    list(APPEND headers ${MQ_PCH_WINDOW_HEADERS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers} ${ARGN})
endfunction()

# mq_layer(name folder deps...): a static library of every .cpp under the folder.
function(mq_layer name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX ".*/src/main\\.cpp$")
  if(srcs)
    add_library(mq_${name} STATIC ${srcs})
    target_include_directories(mq_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(mq_${name} PUBLIC ${ARGN})
    set_target_properties(mq_${name} PROPERTIES AUTOMOC ON)
    target_compile_definitions(mq_${name} PUBLIC MQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    mq_precompile(mq_${name} ${name})
  else()
    add_library(mq_${name} INTERFACE)
    target_include_directories(mq_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(mq_${name} INTERFACE ${ARGN})
  endif()
endfunction()

# mq_tests(layer): one test program of every .cpp under tests/<layer>.
function(mq_tests layer)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${layer}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${layer} ${srcs})
  target_link_libraries(test_${layer} PRIVATE mq_${layer} mq_testsupport GTest::gtest GTest::gmock)
  set_target_properties(test_${layer} PROPERTIES AUTOMOC ON)
  target_compile_definitions(test_${layer} PRIVATE
    MQ_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
    MQ_BINARY_DIR="${CMAKE_BINARY_DIR}")
  mq_precompile(test_${layer} ${layer} <gtest/gtest.h>)
  # A loaded machine (the sanitiser build) can take longer than the default 5 s to list.
  gtest_discover_tests(test_${layer} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
