/* Resource ids of the transitions library: the string table, the setup
   dialog templates and their controls. Read by the resource compiler too, so
   it holds plain definitions only. */
#pragma once

/* Strings */
#define IDS_MODULE_NAME 1000
#define IDS_FADE 1001
#define IDS_MOSAIC 1003
#define IDS_BANDS 1004
#define IDS_DOOR 1007
#define IDS_ZIGZAG 1008
#define IDS_SPOT_WIDTH 1010
#define IDS_SCROLLING 1011
#define IDS_ZOOM 1012
#define IDS_ADVANCED_SCROLLING 1019
#define IDS_SQUARE 1020
#define IDS_TURN2 1021
#define IDS_LINE 1022
#define IDS_ZIGZAG2 1023
#define IDS_OPEN 1024
#define IDS_PUSH 1025
#define IDS_STRETCH 1026
#define IDS_TURN 1027
#define IDS_STRETCH2 1028
#define IDS_BACK 1029
#define IDS_ZOOM2 1030
#define IDS_CELL 1031
#define IDS_WEFT 1032

/* Setup dialog templates */
#define IDD_BANDS 102
#define IDD_ZIGZAG 103
#define IDD_MOSAIC 104
#define IDD_DOOR 105
#define IDD_SCROLLING 106
#define IDD_SQUARE 107
#define IDD_ADVANCED_SCROLLING 108
#define IDD_LINE 109
#define IDD_ZIGZAG2 110
#define IDD_OPEN 111
#define IDD_PUSH 112
#define IDD_STRETCH 113
#define IDD_TURN 114
#define IDD_STRETCH2 115
#define IDD_BACK 116
#define IDD_ZOOM2 117
#define IDD_CELL 118
#define IDD_WEFT 119
#define IDD_TURN2 120

/* Controls */
#define IDC_CHOICE0 1000     /* first radio button of the zigzag and advanced-scrolling groups */
#define IDC_FIRST_OPTION 1007 /* first radio button of the other groups */
#define IDC_COUNT_EDIT 1015  /* bands: number of bands */
#define IDC_COUNT_SPIN 1017
#define IDC_SPOT_LABEL 1018  /* "Spot width: %d%%" */
#define IDC_SLIDER 1025      /* the trackbar of a class */
#define IDC_SLIDER2 1026     /* cell: rows */
#define IDC_CHECK 1026       /* the first check box of a class */
#define IDC_CHECK2 1027
#define IDC_CORNER0 1100     /* zigzag: start corner radio buttons 1100..1104 */
