# Unity builds (-DCMAKE_UNITY_BUILD=ON, as `make test` configures): each
# library and test executable compiles as a few large translation units, so
# the Qt, standard and GoogleTest headers are parsed and their templates
# instantiated once per batch instead of once per source. That is most of
# the cost of a cold build with the sanitizers.
#
# A source whose header declares a Qt meta-object class (Q_OBJECT, Q_GADGET)
# includes that header's meta-object code at its end (#include
# "moc_<name>.cpp"): the code then compiles in the source's batch, where the
# headers it needs are already parsed, instead of in one more translation
# unit per target that parses them all again.
#
# Sources of one batch share one translation unit: two file-local helpers
# with the same name (in an anonymous namespace) collide, and a source that
# names a variable `emit` meets Qt's macro of that name. A helper that two
# sources need is shared (tests/support/ for the tests) or named for what it
# does; a source that cannot be made to fit can be listed below, to be
# compiled on its own (none is today).
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16 CACHE STRING "Sources per translation unit in a unity build")

# To the compiler a source in a batch is an included file, so it warns when the
# source's own classes use its file-local types (-Wsubobject-linkage): true of
# a header, meaningless for a source.
if(CMAKE_UNITY_BUILD)
  add_compile_options(-Wno-subobject-linkage)
endif()

# The sources are named by file name, so that they stay excluded when they
# move to another folder or target.
set(BRACKWYN_UNITY_EXCLUDED)

# Marks the excluded sources of every target below <dir>; called once all
# targets exist.
function(brackwyn_unity_exclusions dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      get_filename_component(name ${source} NAME)
      if(name IN_LIST BRACKWYN_UNITY_EXCLUDED)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir})
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    brackwyn_unity_exclusions(${child})
  endforeach()
endfunction()
