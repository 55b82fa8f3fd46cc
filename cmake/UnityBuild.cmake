# Unity builds (-DCMAKE_UNITY_BUILD=ON, as `make test` configures): each
# library and test executable compiles as a few large translation units, so
# the Qt, standard and GoogleTest headers are parsed and their templates
# instantiated once per batch instead of once per source. That is most of
# the cost of a cold build with the sanitizers.
#
# Sources of one batch share one translation unit: two file-local helpers
# with the same name (in an anonymous namespace) collide, and a source that
# names a variable `emit` meets Qt's macro of that name. The sources below
# are compiled on their own instead; a source that collides with another in
# a later change can be added here, or its helper renamed.
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16 CACHE STRING "Sources per translation unit in a unity build")

# The sources are named by file name, so that they stay excluded when they
# move to another folder or target.
set(BRACKWYN_UNITY_EXCLUDED
  # Libraries.
  ItemKind.cpp TreeProjector.cpp AccessPreflight.cpp InstalledAppsService.cpp RunningAppsService.cpp
  FileOpeningService.cpp RealStorageScanner.cpp OutOfDateNotices.cpp ScanRuns.cpp ShowingMaps.cpp AgentTurns.cpp
  UpdaterConfiguration.cpp AdvisorReplyCard.cpp ApplicationsTable.cpp TrashSheet.cpp HighlightViews.cpp
  TreemapCanvasView.cpp ApplicationsGrid.cpp HighlightRow.cpp HighlightsPanel.cpp StageReviewSheet.cpp
  FinderScopeBar.cpp StorageSummaryView.cpp ReviewSelection.cpp
  # Tests.
  SecureFsTest.cpp LocalModelServerTest.cpp TreeQueryScanTest.cpp PersistenceCoordinatorTest.cpp
  SaveUnderProcessDeathTest.cpp TreeFileWriterTest.cpp IndexerTest.cpp CompiledQueryTest.cpp SearchExecutorTest.cpp
  TrashServiceTest.cpp InstalledAppsServiceTest.cpp ItemDetailsReaderTest.cpp RunningAppsMonitorTest.cpp
  RunningAppsServiceTest.cpp OwnerAppTest.cpp AgentTurnsTest.cpp ChangeSummaryTest.cpp CleanupPlansTest.cpp
  ContextBuilderTest.cpp RepetitionGuardTest.cpp ReplyValidatorTest.cpp ToolAnswersTest.cpp FactsTextTest.cpp
  FoundationAdvisorModelTest.cpp SunburstTest.cpp HighlightsPanelTest.cpp QuickLookSheetTest.cpp
  DetailSheetsWindowTest.cpp)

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
